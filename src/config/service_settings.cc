/*
 * Reads service settings from the environment, with built-in values to fall back on, and prepares
 * libcurl handles with them. Each call reads its variable again, so no value is cached here.
 * Preparing a GET also applies the TLS settings; performing the transfer is left to the caller.
 */
#include "config/service_settings.h"

#include <cstdlib>

#include "config/app_config.h"

namespace config {

namespace {

std::string setting(const char* name, std::string_view built_in) {
  // A variable that is set but empty counts as unset.
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::string(built_in);
}

}  // namespace

std::string team_api_host() { return setting("NORVA_TEST_TEAM_API_HOST", kTeamApiHost); }
std::string updater_pubkey() { return setting("NORVA_TEST_UPDATER_PUBKEY", kUpdaterPubkey); }
std::string ca_file() { return setting("NORVA_TEST_CA_FILE", ""); }

void apply_tls_settings(const norva::CurlLibrary& lib, CURL* curl) {
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  std::string file = ca_file();
  if (!file.empty()) {
    lib.easy_setopt(curl, CURLOPT_CAINFO, file.c_str());
    // Without this, a default certificate directory could still be trusted beside the given file.
    lib.easy_setopt(curl, CURLOPT_CAPATH, nullptr);
  }
}

void start_https_get(const norva::CurlLibrary& lib, CURL* curl, const std::string& url) {
  lib.easy_setopt(curl, CURLOPT_URL, url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  apply_tls_settings(lib, curl);
}

}  // namespace config
