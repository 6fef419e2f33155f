#pragma once

#include <array>
#include <cstdint>

namespace assets {

inline constexpr int kWindowIconSize = 32;

// The default window icon: 32 by 32 RGBA, rows top to bottom (4,096 bytes). The mark is drawn
// here rather than shipped as a file, so that the window has it wherever the program runs.
const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>& window_icon_rgba();

}  // namespace assets
