/*
 * Opens libsodium at run time, binds the functions that SodiumLibrary lists and starts the
 * library; sodium_library() keeps one loaded copy for the process.
 */
#include "update/sodium_library.h"

namespace update {

norva::Result<SodiumLibrary> load_sodium_library(std::string soname) {
  auto library = NORVA_TRY(norva::SharedLibrary::open(std::move(soname)));
  auto init = NORVA_BIND(library, sodium_init);
  SodiumLibrary sodium{
      .base642bin = NORVA_BIND(library, sodium_base642bin),
      .sign_verify_detached = NORVA_BIND(library, crypto_sign_verify_detached),
      .generichash = NORVA_BIND(library, crypto_generichash),
      .generichash_init = NORVA_BIND(library, crypto_generichash_init),
      .generichash_update = NORVA_BIND(library, crypto_generichash_update),
      .generichash_final = NORVA_BIND(library, crypto_generichash_final),
      .library = std::move(library),
  };
  // sodium_init answers 0 on the first start and 1 when already started, so a negative value alone
  // is a failure.
  if (init() < 0) return sodium.library.did_not_start();
  return sodium;
}

norva::Result<const SodiumLibrary*> sodium_library() {
  return norva::loaded_once<SodiumLibrary, load_sodium_library>("libsodium.so.23");
}

}  // namespace update
