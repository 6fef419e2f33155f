#pragma once

// Minisign public keys and signatures (Ed25519), as released updates are signed.
//
// A public-key file is two lines: an untrusted comment, then Base64 of "Ed", the 8-byte key id
// and the 32-byte key. A signature file is four lines: an untrusted comment, Base64 of the
// algorithm ("Ed": the file itself is signed; "ED": its BLAKE2b-512 digest is), the key id and
// the 64-byte signature, then "trusted comment: <text>", then Base64 of the signature over the
// first signature followed by that text.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace update::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// The key id as minisign prints it: upper-case hex of the id read as a little-endian number.
std::string key_id_text(const KeyId& id);

// The two-line file, or the Base64 of it (the form the configuration carries).
norva::Result<PublicKey> read_public_key(std::string_view text);

// The four-line file, or the Base64 of it (the form an update manifest carries).
norva::Result<Signature> read_signature(std::string_view text);

// Checks the signature of a file's bytes: the key id, the signature over the content and the
// signature over the trusted comment. Reads the file once, in pieces.
norva::Result<void> verify_file(const PublicKey& key, const Signature& signature,
                                const std::filesystem::path& file);

// The same over bytes in memory.
norva::Result<void> verify_bytes(const PublicKey& key, const Signature& signature,
                                 std::string_view content);

}  // namespace update::minisign
