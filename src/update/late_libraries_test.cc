#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/curl_library.h"
#include "update/archive_library.h"
#include "update/sodium_library.h"

namespace update {
namespace {

// Every library the program opens late, loaded for real and from a name that is not there: the
// feature that needs it gets an error naming the library, never a crash.
TEST(LateLibraries, LoadOnFirstUseOrSayWhyNot) {
  struct Case {
    const char* name;
    std::function<std::string()> load_real;
    std::function<std::string()> load_absent;
  };
  auto why = [](const auto& result) { return result.ok() ? std::string() : result.error(); };
  const Case cases[] = {
      {"libcurl", [&] { return why(norva::curl_library()); },
       [&] { return why(norva::load_curl_library("libnorva-absent-curl.so.4")); }},
      {"libsodium", [&] { return why(sodium_library()); },
       [&] { return why(load_sodium_library("libnorva-absent-sodium.so.23")); }},
      {"libarchive", [&] { return why(archive_library()); },
       [&] { return why(load_archive_library("libnorva-absent-archive.so.13")); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.load_real(), "");
    EXPECT_EQ(c.load_absent().rfind("libnorva-absent-", 0), 0u) << c.load_absent();
  }
  // Loaded once: later calls share the same table.
  EXPECT_EQ(*norva::curl_library(), *norva::curl_library());
}

}  // namespace
}  // namespace update
