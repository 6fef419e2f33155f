/*
 * Asks the configured endpoint for an update manifest and decides whether it offers this
 * executable something newer. check_for_update builds the URL, calls the given fetch (https_get
 * unless the caller passes another), sorts the reply by status and hands the parsed manifest to
 * offered_update. An offer comes back as a JSON object and a valid manifest without one as JSON
 * null, while a failed check stays an error.
 */
#include "update/updater.h"

#include "config/app_config.h"
#include "config/service_settings.h"

namespace update {

namespace {

// A libcurl write callback: taking fewer bytes than it was given makes libcurl stop with
// CURLE_WRITE_ERROR, which fetch_failure_text words as a manifest that is too large.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  // A manifest is small; anything past a megabyte is no manifest.
  if (body->size() + size * count > (1u << 20)) return 0;
  body->append(data, size * count);
  return size * count;
}

std::string fetch_failure_text(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "The update server could not be reached.";
    case CURLE_OPERATION_TIMEDOUT:
      return "The update server did not answer in time.";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return "The update server's identity could not be verified.";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_TOO_MANY_REDIRECTS:
      return "The update server sent the check somewhere it may not go.";
    case CURLE_WRITE_ERROR:
      return "The update server's answer is too large to be an update manifest.";
    default:
      return "The update check failed (network error " + std::to_string(static_cast<int>(rc)) +
             ").";
  }
}

// A missing key and a value that is not a string both give "", so callers need only test for
// emptiness.
std::string text_or_empty(const norva::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

norva::Result<Fetched> https_get(const std::string& url) {
  const norva::CurlLibrary& lib = *NORVA_TRY(norva::curl_library());
  CURL* curl = lib.easy_init();
  if (!curl) return norva::error("The update check could not start.");
  Fetched fetched;
  config::start_https_get(lib, curl, url);
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  // This bounds the whole call, connecting included, so a server that trickles its answer cannot
  // hold the check longer than 30 seconds.
  lib.easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &fetched.body);
  CURLcode rc = lib.easy_perform(curl);
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  // The handle is released before rc is judged, so success and failure both free it.
  lib.easy_cleanup(curl);
  if (rc != CURLE_OK) return norva::error(fetch_failure_text(rc));
  return fetched;
}

std::optional<norva::Json> offered_update(const norva::Json& manifest,
                                          const config::SemVer& current,
                                          std::string_view platform) {
  if (!manifest.is_object()) return std::nullopt;
  std::string version_text = text_or_empty(manifest, "version");
  std::string_view bare = version_text;
  // One leading "v" is dropped: "v1.2.0" is parsed as "1.2.0".
  if (!bare.empty() && bare.front() == 'v') bare.remove_prefix(1);
  auto version = config::SemVer::parse(bare);
  // The version must be strictly newer: with 1.2.0 installed, a manifest for 1.2.0 offers nothing.
  if (!version || !(current < *version)) return std::nullopt;

  // Points at the object that holds "url" and "signature". Once "platforms" is present, its entry
  // is the one source: a url at the top of the manifest is no fallback for a platform that is not
  // listed.
  const norva::Json* download = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return std::nullopt;
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
    download = &*entry;
  }
  std::string url = text_or_empty(*download, "url");
  std::string signature = text_or_empty(*download, "signature");
  if (url.rfind("https://", 0) != 0 || signature.empty()) return std::nullopt;

  return norva::Json{
      {"available", true},
      {"body", manifest.contains("notes") && manifest["notes"].is_string() ? manifest["notes"]
                                                                           : norva::Json(nullptr)},
      {"currentVersion", current.to_string()},
      {"date", manifest.contains("pub_date") && manifest["pub_date"].is_string()
                   ? manifest["pub_date"]
                   : norva::Json(nullptr)},
      {"rawJson", manifest},
      {"version", version->to_string()}};
}

norva::Result<norva::Json> check_for_update(const config::SemVer& current, const Fetch& fetch) {
  std::string url = config::update_manifest_url(config::update_target(), config::update_arch());
  auto fetched = fetch(url);
  if (!fetched) return std::move(fetched).take_error();
  // "No Content" is how an update server says there is nothing newer.
  if (fetched->status == 204) return norva::Json(nullptr);
  if (fetched->status != 200) {
    return norva::error("The update server answered with HTTP status " +
                        std::to_string(fetched->status) + ".");
  }
  auto manifest = norva::parse_json(fetched->body);
  // The version is parsed here as well because offered_update answers nothing both for an
  // unreadable version and for an old one. Without this check a broken manifest would read as "up
  // to date".
  std::string version =
      manifest && manifest->is_object() ? text_or_empty(*manifest, "version") : "";
  if (!version.empty() && version.front() == 'v') version.erase(0, 1);
  if (!config::SemVer::parse(version)) {
    return norva::error("The update server's answer is not an update manifest.");
  }
  std::string platform =
      std::string(config::update_target()) + "-" + std::string(config::update_arch());
  auto offer = offered_update(*manifest, current, platform);
  return offer ? *offer : norva::Json(nullptr);
}

}  // namespace update
