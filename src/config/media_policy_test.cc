/*
 * Runs the media rules over a table of page addresses and audio/video flags, then checks single
 * permission answers by feature and origin.
 */
#include "config/media_policy.h"

#include <gtest/gtest.h>

namespace config {
namespace {

TEST(MediaPolicy, GrantsTheMicrophoneToTheApplicationsOwnPageOnly) {
  // The first four rows keep the page fixed and vary the flags, so that only audio without video
  // passes. The others ask for audio alone and vary the address, including a host that merely
  // begins with localhost.
  struct Case {
    const char* uri;
    bool audio, video, granted;
  } cases[] = {
      {"norva-app://localhost/index.html", true, false, true},
      {"norva-app://localhost/index.html", true, true, false},
      {"norva-app://localhost/index.html", false, true, false},
      {"norva-app://localhost/index.html", false, false, false},
      {"norva-app://localhost.evil/x", true, false, false},
      {"norvafile://localhost/home/u/page.html", true, false, false},
      {"https://example.com/", true, false, false},
      {"about:blank", true, false, false},
      {"", true, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grant_user_media(c.uri, c.audio, c.video), c.granted)
        << c.uri << " audio " << c.audio << " video " << c.video;
  }
  EXPECT_EQ(permission_state("microphone", "norva-app", "localhost"), "granted");
  EXPECT_EQ(permission_state("microphone", "norvafile", "localhost"), "denied");
  EXPECT_EQ(permission_state("microphone", "https", "example.com"), "denied");
  EXPECT_EQ(permission_state("camera", "norva-app", "localhost"), "denied");
  // Geolocation is none of the features decided here, so even the application's own origin gets
  // the empty answer, not a refusal.
  EXPECT_EQ(permission_state("geolocation", "norva-app", "localhost"), "");
}

}  // namespace
}  // namespace config
