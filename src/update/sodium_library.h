#pragma once

// The part of libsodium that checks an update's signature, loaded when an update is checked
// rather than at start-up.

#include <sodium.h>

#include "core/result.h"
#include "core/shared_library.h"

namespace update {

struct SodiumLibrary {
  decltype(&::sodium_base642bin) base642bin;
  decltype(&::crypto_sign_verify_detached) sign_verify_detached;
  decltype(&::crypto_generichash) generichash;
  decltype(&::crypto_generichash_init) generichash_init;
  decltype(&::crypto_generichash_update) generichash_update;
  decltype(&::crypto_generichash_final) generichash_final;
  norva::SharedLibrary library;  // last: it is handed over once every function is bound
};

// libsodium, opened and started once, on the first call from any thread, and kept for the life
// of the process; when it cannot be, every call says why.
norva::Result<const SodiumLibrary*> sodium_library();

// The same, from a library of another name (tests give one that is not there).
norva::Result<SodiumLibrary> load_sodium_library(std::string soname);

}  // namespace update
