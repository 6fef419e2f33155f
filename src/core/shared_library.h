#pragma once

// A shared library opened at run time, on the first use of what needs it, so that the program
// starts without loading what its first screen never calls (libcurl and its TLS, LDAP and SSH
// chain, libarchive, libsodium). Closed when its holder goes.

#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace norva {

// What stands between a library's name and the reason in every error of a library that could
// not be loaded: "libcurl.so.4 could not be loaded: <why>".
inline constexpr std::string_view kCouldNotBeLoaded = " could not be loaded: ";

class SharedLibrary {
 public:
  // Opens `soname` with its symbols kept to itself; the error names the library and says why.
  static Result<SharedLibrary> open(std::string soname);

  SharedLibrary(SharedLibrary&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), soname_(std::move(other.soname_)) {}
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  const std::string& soname() const { return soname_; }
  // Why the library cannot be used when its own start-up call failed.
  Error did_not_start() const;

  // The library's function `name`, typed as the header declares it; an error when it has none.
  template <typename Fn>
  Result<Fn*> function(const char* name) const {
    void* address = symbol(name);
    if (!address) return missing(name);
    return reinterpret_cast<Fn*>(address);
  }

 private:
  SharedLibrary(void* handle, std::string soname) : handle_(handle), soname_(std::move(soname)) {}
  void* symbol(const char* name) const;
  Error missing(const char* name) const;

  void* handle_ = nullptr;
  std::string soname_;
};

// The process's one load of a library: `Load(soname)` runs at the first call (once, whatever the
// threads), and its library, or why it could not be loaded, answers every later call.
template <typename Library, Result<Library> (*Load)(std::string)>
Result<const Library*> loaded_once(const char* soname) {
  static const auto* const loaded = new Result<Library>(Load(soname));
  if (!loaded->ok()) return error(loaded->error());
  return &loaded->value();
}

}  // namespace norva

// The function `name` of an open SharedLibrary, with the type its header gives it; returns the
// error from the enclosing function when the library lacks it.
#define NORVA_BIND(library, name) NORVA_TRY((library).function<decltype(::name)>(#name))
