#pragma once

#include <string_view>

namespace config {

// The microphone is for dictation: an audio-only request from the application's own page is
// granted; video, screen capture and every other page are refused.
bool grant_user_media(std::string_view page_uri, bool audio, bool video);

// What `navigator.permissions.query` answers for a feature asked by an origin: "granted" for
// the microphone on the application's own origin, "denied" for the camera and for the
// microphone elsewhere, empty to leave it to the webview.
std::string_view permission_state(std::string_view feature, std::string_view scheme,
                                  std::string_view host);

}  // namespace config
