/*
 * Opens libcurl at run time, binds the functions that transfers need and runs its global set-up
 * before handing the table out, so no caller gets a library that is not set up.
 */
#include "core/curl_library.h"

namespace norva {

Result<CurlLibrary> load_curl_library(std::string soname) {
  auto library = NORVA_TRY(SharedLibrary::open(std::move(soname)));
  auto global_init = NORVA_BIND(library, curl_global_init);
  CurlLibrary curl{
      .easy_init = NORVA_BIND(library, curl_easy_init),
      .easy_setopt = NORVA_BIND(library, curl_easy_setopt),
      .easy_perform = NORVA_BIND(library, curl_easy_perform),
      .easy_getinfo = NORVA_BIND(library, curl_easy_getinfo),
      .easy_cleanup = NORVA_BIND(library, curl_easy_cleanup),
      .slist_append = NORVA_BIND(library, curl_slist_append),
      .slist_free_all = NORVA_BIND(library, curl_slist_free_all),
      .library = std::move(library),
  };
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    // `library` was moved into `curl` above, so the error has to come from there.
    return curl.library.did_not_start();
  }
  return curl;
}

Result<const CurlLibrary*> curl_library() {
  return loaded_once<CurlLibrary, load_curl_library>("libcurl.so.4");
}

}  // namespace norva
