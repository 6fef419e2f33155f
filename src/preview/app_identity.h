#pragma once

#include <string_view>

namespace preview {

// The application's reverse-DNS identifier; it names the preview cache folder, and the desktop
// shell gives the same value to its configuration.
inline constexpr std::string_view kAppId = "ai.norva.desktop";

// The scheme and origin on which the desktop shell serves the application's own pages. The
// `norvafile` protocol answers cross-origin reads to this origin only, never to "*": a preview
// page, a sandboxed frame or any other origin gets no readable answer.
inline constexpr std::string_view kAppScheme = "norva-app";
inline constexpr std::string_view kAppOrigin = "norva-app://localhost";

}  // namespace preview
