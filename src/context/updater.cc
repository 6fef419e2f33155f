/*
 * Looks for a newer release: the manifest is fetched, parsed, compared with the running version
 * and turned into a JSON offer. A failure at any step ends in the same null answer, so a caller
 * cannot tell an unreachable server from having nothing new. The fetch function is a parameter,
 * which lets the check run without a network. The release itself is not downloaded here.
 */
#include "context/updater.h"

#include <curl/curl.h>

#include "context/app_config.h"
#include "context/service_settings.h"

namespace context {

namespace {

// Returning fewer bytes than were handed over makes libcurl stop with a write error, so an
// oversized reply ends as no body rather than a cut one.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* out) {
  auto* body = static_cast<std::string*>(out);
  // A manifest is small; anything past a megabyte is no manifest.
  if (body->size() + size * count > (1u << 20)) return 0;
  body->append(data, size * count);
  return size * count;
}

// A missing key and a value of another type both give empty text, which offered_update() then
// refuses.
std::string text_or_empty(const norva::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> https_get(const std::string& url) {
  CURL* curl = curl_easy_init();
  if (!curl) return std::nullopt;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  apply_tls_settings(curl);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A 200 status can arrive before the transfer breaks off, so both the result code and the status
  // have to be good.
  if (rc != CURLE_OK || status != 200) return std::nullopt;
  return body;
}

std::optional<norva::Json> offered_update(const norva::Json& manifest, const SemVer& current,
                                          std::string_view platform) {
  if (!manifest.is_object()) return std::nullopt;
  std::string version_text = text_or_empty(manifest, "version");
  std::string_view bare = version_text;
  if (!bare.empty() && bare.front() == 'v') bare.remove_prefix(1);
  auto version = SemVer::parse(bare);
  // The comparison is strict, so the running version is not offered again, nor is a pre-release of
  // it: 1.0.98-rc.1 sorts below 1.0.98.
  if (!version || !(current < *version)) return std::nullopt;

  const norva::Json* download = &manifest;
  if (auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    // Once `platforms` is present, a url and signature at the top are not considered, even if this
    // platform has no entry.
    if (!platforms->is_object()) return std::nullopt;
    auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) return std::nullopt;
    download = &*entry;
  }
  std::string url = text_or_empty(*download, "url");
  std::string signature = text_or_empty(*download, "signature");
  // rfind from position 0 is a prefix test, and it is case-sensitive.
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

norva::Json check_for_update(const SemVer& current, const Fetch& fetch) {
  std::string url = update_manifest_url(update_target(), update_arch());
  auto body = fetch(url);
  if (!body) return nullptr;
  auto manifest = norva::parse_json(*body);
  if (!manifest) return nullptr;
  std::string platform = std::string(update_target()) + "-" + std::string(update_arch());
  auto offer = offered_update(*manifest, current, platform);
  return offer ? *offer : norva::Json(nullptr);
}

}  // namespace context
