#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "config/semver.h"
#include "core/json.h"
#include "core/result.h"

namespace update {

// What a fetch of the manifest gave: the status and body of a reply, or why there was none.
struct Fetched {
  long status = 0;
  std::string body;
};
using Fetch = std::function<norva::Result<Fetched>(const std::string& url)>;

// A plain HTTPS GET with a whole-call timeout (libcurl). A failure says why in words of its
// own, never the library's.
norva::Result<Fetched> https_get(const std::string& url);

// What a manifest offers this executable: an object {available, body, currentVersion, date,
// rawJson, version} when it names a newer version with a download for `platform` ("linux-x86_64"),
// or nothing. Accepts the static form (`platforms` keyed by platform) and the dynamic one
// (`url` and `signature` at the top).
std::optional<norva::Json> offered_update(const norva::Json& manifest,
                                          const config::SemVer& current, std::string_view platform);

// The whole check against the configured endpoint: the offer, or null when a valid manifest
// offers nothing newer for this platform (or the server answers 204, no update). A check that
// could not be made (the server unreachable, an error status, a body that is no manifest) is an
// error with the reason: it must never read as "up to date".
norva::Result<norva::Json> check_for_update(const config::SemVer& current,
                                            const Fetch& fetch = https_get);

}  // namespace update
