/*
 * Turns the header's constants into usable values: the version text is parsed into a context, and
 * the update endpoint has its placeholders filled with a target and an architecture name.
 */
#include "config/app_config.h"

#include <cstdlib>

namespace config {

namespace {

// The search resumes past the inserted text, so a value that itself contains `from` is not
// replaced again. `from` must not be empty, as an empty one matches at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::optional<AppContext> build_app_context(std::string* why) {
  AppContext context;
  auto version = SemVer::parse(kVersionText);
  if (!version) {
    if (why)
      *why = "the package version \"" + std::string(kVersionText) + "\" is no semantic version";
    return std::nullopt;
  }
  context.version = std::move(*version);
  return context;
}

std::string update_manifest_url(std::string_view target, std::string_view arch) {
  const char* test_endpoint = std::getenv("NORVA_TEST_UPDATER_ENDPOINT");
  // A variable that is set but empty counts as unset, so the built-in endpoint is used.
  return update_manifest_url(target, arch,
                             test_endpoint && *test_endpoint ? test_endpoint : kUpdaterEndpoint);
}

std::string update_manifest_url(std::string_view target, std::string_view arch,
                                std::string_view endpoint) {
  std::string url(endpoint);
  // With "linux" and "x86_64" the built-in endpoint ends in linux-x86_64.json.
  replace_all(url, "{{target}}", target);
  replace_all(url, "{{arch}}", arch);
  return url;
}

std::string_view update_target() { return "linux"; }

std::string_view update_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#elif defined(__i386__)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

}  // namespace config
