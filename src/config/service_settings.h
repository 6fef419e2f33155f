#pragma once

// The addresses and keys of the services that the shell reaches, with the test settings that
// stand in for them. Tests point the application at servers of their own through environment
// variables; each one only replaces a value, never a check: HTTPS, the scope of the web
// requests and the update's signature are checked the same way with either value.
//
//   NORVA_TEST_TEAM_API_HOST     the team service's API host ("host" or "host:port")
//   NORVA_TEST_UPDATER_ENDPOINT  the update manifest's address, with {{target}} and {{arch}}
//   NORVA_TEST_UPDATER_PUBKEY    the update-signing public key (Base64 of the key file)
//   NORVA_TEST_CA_FILE           the certificate authority that HTTPS trusts instead of the
//                                system's

#include <string>

#include "core/curl_library.h"

namespace norva {
struct CurlLibrary;
}

namespace config {

std::string team_api_host();
std::string updater_pubkey();
std::string ca_file();

// Sets the trust anchors of a libcurl handle from the settings above.
void apply_tls_settings(const norva::CurlLibrary& lib, CURL* curl);

// Points a libcurl handle at `url` for a GET over HTTPS only, redirects too (at most five), with
// the trust anchors above and no signals.
void start_https_get(const norva::CurlLibrary& lib, CURL* curl, const std::string& url);

}  // namespace config
