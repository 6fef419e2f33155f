/*
 * Decides whether a page may use the microphone or a camera, by comparing its address, or its
 * scheme and host, with the application's own origin.
 */
#include "config/media_policy.h"

#include <string>

#include "config/app_config.h"

namespace config {

namespace {

bool own_page(std::string_view uri) {
  // The closing slash ends the host name: without it, an address on localhost.evil would pass as a
  // page of localhost.
  std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool grant_user_media(std::string_view page_uri, bool audio, bool video) {
  return audio && !video && own_page(page_uri);
}

std::string_view permission_state(std::string_view feature, std::string_view scheme,
                                  std::string_view host) {
  bool own = scheme == kAppScheme && host == "localhost";
  if (feature == "microphone") return own ? "granted" : "denied";
  if (feature == "camera" || feature == "display-capture") return "denied";
  return {};
}

}  // namespace config
