/*
 * Holds a dlopen handle with a single owner, which closes it once, and turns each failure into an
 * error that begins with the library's name.
 */
#include "core/shared_library.h"

#include <dlfcn.h>

namespace norva {

namespace {

// dlerror may return null, from which a string must not be built.
std::string last_dl_error() {
  const char* text = dlerror();
  return text ? text : "unknown reason";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(std::string soname) {
  // RTLD_LOCAL: a library loaded late must not lend its names to the ones loaded before it.
  void* handle = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return error(soname + std::string(kCouldNotBeLoaded) + last_dl_error());
  return SharedLibrary(handle, std::move(soname));
}

// Closes the library held so far before taking the other's. The exchange leaves `other` null, so
// its destructor closes nothing.
SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    if (handle_) dlclose(handle_);
    handle_ = std::exchange(other.handle_, nullptr);
    soname_ = std::move(other.soname_);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() {
  if (handle_) dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) const {
  dlerror();
  return handle_ ? dlsym(handle_, name) : nullptr;
}

Error SharedLibrary::did_not_start() const {
  return error(soname_ + std::string(kCouldNotBeLoaded) + "it did not start");
}

Error SharedLibrary::missing(const char* name) const {
  return error(soname_ + std::string(kCouldNotBeLoaded) + "it has no " + name);
}

}  // namespace norva
