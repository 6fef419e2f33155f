#pragma once

// PDF conversion and the exports. The brain server converts and exports; the native core touches
// no file here and passes every path on as given, leaving to the server what a path may name.

#include <string_view>

namespace commands {

inline constexpr std::string_view kScanNotReady =
    "PDF scanning is not ready yet. Try again in a moment.";
inline constexpr std::string_view kConversionNotReady =
    "PDF conversion is not ready yet. Try again in a moment.";
inline constexpr std::string_view kSiteExportNotReady =
    "Website export is not ready yet. Try again in a moment.";
inline constexpr std::string_view kExportNotReady =
    "Export is not ready yet. Try again in a moment.";

}  // namespace commands
