#pragma once

// The "About you" screens: the about-me facts kept here in about_me.json, the about-you facts and
// the profile kept by the brain server. The about-me facts work whether or not the server runs;
// the others fall back to replies the screens can show.

#include <cstdint>
#include <string>

#include "core/json.h"

namespace commands {

using norva::Json;

inline constexpr std::string_view kAboutYouUnavailable = "About you is not available right now.";

// The server's answer to the save, else the profile as it can still be read (never an error).
Json user_profile_set(const Json& profile);

}  // namespace commands
