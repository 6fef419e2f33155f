#include "fsx/note_files.h"

#include "core/text.h"

namespace fsx {

double mtime_ms(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  return (static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9) * 1000.0;
}

std::string strip_md_ext(std::string_view name) {
  for (std::string_view ext :
       {std::string_view(".md"), std::string_view(".markdown"), std::string_view(".mdx")}) {
    // Cutting bytes counted on the lowercased name can split a character whose lowercase
    // form is shorter (the Kelvin sign); what is left stays valid text.
    if (norva::ends_with_ci(name, ext) && name.size() >= ext.size())
      return norva::lossy_utf8(name.substr(0, name.size() - ext.size()));
  }
  return std::string(name);
}

}  // namespace fsx
