#pragma once

// The part of libcurl the core calls, loaded on the first transfer rather than at start-up: the
// library brings its TLS, LDAP, SSH and compression chain, which the first screen never needs.

#include <curl/curl.h>

#include "core/result.h"
#include "core/shared_library.h"

namespace norva {

struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  SharedLibrary library;  // last: it is handed over once every function is bound
};

// libcurl, opened and set up once, on the first call from any thread, and kept for the life of
// the process (a transfer may still be running on a worker as the program ends). When it cannot
// be loaded, every call says so, for the feature that needed it to pass on.
Result<const CurlLibrary*> curl_library();

// The same, from a library of another name (tests give one that is not there).
Result<CurlLibrary> load_curl_library(std::string soname);

}  // namespace norva
