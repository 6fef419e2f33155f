/*
 * Makes key files and signatures in the minisign text format with libsodium. The constructor
 * creates a random key pair and key id; both end up in the public key file, and sign() puts the
 * same id into each signature so that a verifier can match the two.
 */
#include "testing/minisign_signer.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

namespace testing_support {

std::string base64(std::string_view bytes) {
  // The encoded length includes the terminating NUL, which the resize below removes: 3 bytes need
  // a buffer of 5 and leave 4 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

MinisignSigner::MinisignSigner() {
  // sodium_init answers 1 when the library is already running, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  crypto_sign_keypair(public_, secret_);
  randombytes_buf(key_id_, sizeof key_id_);
}

std::string MinisignSigner::public_key_file() const {
  // The record is 2 tag bytes, 8 of key id and 32 of key: 42 bytes, or 56 Base64 characters.
  std::string raw = "Ed";
  raw.append(reinterpret_cast<const char*>(key_id_), 8);
  raw.append(reinterpret_cast<const char*>(public_), 32);
  return "untrusted comment: minisign public key test\n" + base64(raw) + "\n";
}

// Encodes the whole file text, comment line included, so the key itself is Base64-encoded twice.
std::string MinisignSigner::public_key_base64() const { return base64(public_key_file()); }

std::string MinisignSigner::sign(std::string_view content, std::string_view trusted_comment,
                                 bool legacy) const {
  unsigned char signature[64];
  if (legacy) {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(content.data()),
                         content.size(), secret_);
  } else {
    // The prehashed form signs the 64-byte BLAKE2b digest instead of the content.
    unsigned char digest[64];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, secret_);
  }
  // The tag tells the verifier which form was signed. With the key id and signature, the record is
  // 74 bytes.
  std::string first = legacy ? "Ed" : "ED";
  first.append(reinterpret_cast<const char*>(key_id_), 8);
  first.append(reinterpret_cast<const char*>(signature), 64);
  // The second signature covers the raw 64 signature bytes followed by the trusted comment,
  // without tag or key id. With the default "timestamp:0" that is 75 bytes. It binds the comment
  // to this signature, so changing either one breaks verification.
  std::string covered(reinterpret_cast<const char*>(signature), 64);
  covered.append(trusted_comment);
  unsigned char global[64];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(covered.data()),
                       covered.size(), secret_);
  return "untrusted comment: signature from test key\n" + base64(first) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64(std::string_view(reinterpret_cast<const char*>(global), 64)) + "\n";
}

MinisignSigner MinisignSigner::with_key_id(const unsigned char id[8]) const {
  // Only the id changes in the copy; its signatures still verify mathematically with the original
  // public key. The id must point to 8 readable bytes.
  MinisignSigner other = *this;
  std::memcpy(other.key_id_, id, 8);
  return other;
}

}  // namespace testing_support
