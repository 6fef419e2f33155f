#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "context/semver.h"
#include "core/json.h"

namespace context {

// Fetches a URL and answers the body of a 200 reply; nothing for every other outcome.
using Fetch = std::function<std::optional<std::string>(const std::string& url)>;

// A plain HTTPS GET with a whole-call timeout (libcurl).
std::optional<std::string> https_get(const std::string& url);

// What a manifest offers this executable: an object {available, body, currentVersion, date,
// rawJson, version} when it names a newer version with a download for `platform` ("linux-x86_64"),
// or nothing. Accepts the static form (`platforms` keyed by platform) and the dynamic one
// (`url` and `signature` at the top).
std::optional<norva::Json> offered_update(const norva::Json& manifest, const SemVer& current,
                                          std::string_view platform);

// The whole check against the configured endpoint: null when the endpoint cannot be reached,
// answers anything but a usable manifest, or offers nothing newer.
norva::Json check_for_update(const SemVer& current, const Fetch& fetch = https_get);

}  // namespace context
