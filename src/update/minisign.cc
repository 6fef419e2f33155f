/*
 * Parses minisign keys and signatures into fixed-size arrays and checks a download against them
 * with libsodium. Reading only checks the layout; a Signature, its trusted comment included, is
 * proven only once verify_bytes or verify_file succeeds. Both compare key ids first, then check
 * the signature over the comment, then the one over the content, and stop at the first failure.
 */
#include "update/minisign.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <vector>

#include "update/sodium_library.h"

namespace update::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// Ends with a space, so cutting this prefix off leaves exactly the comment text that was signed.
constexpr std::string_view kTrusted = "trusted comment: ";
// A legacy signature covers the whole file, which then has to sit in memory.
constexpr std::size_t kLegacyLimit = std::size_t(1) << 30;

const char* kBadKey = "The update key is not a minisign public key.";
const char* kBadSignature = "The update's signature is not a minisign signature.";

std::optional<std::vector<std::uint8_t>> decode_base64(const SodiumLibrary& na,
                                                       std::string_view text) {
  // Four characters give at most three bytes, and the extra 3 covers rounding. A 56-character key
  // line gets 45 bytes and is cut to the 42 decoded.
  std::vector<std::uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // When given an end pointer, the decoder stops at a foreign character without failing, so the
  // comparison with the end of the text is what refuses trailing characters.
  if (na.base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                    sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The lines are views into the text, which must outlive them. Blank lines are kept, since callers
// pick lines by position, but a final newline adds no empty line: "a\r\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The file itself, or the Base64 of it on one line.
std::optional<std::string> file_text(const SodiumLibrary& na, std::string_view text) {
  // A trailing newline or space would otherwise make the strict Base64 decoding below fail.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.remove_suffix(1);
  if (text.substr(0, kUntrusted.size()) == kUntrusted) return std::string(text);
  auto decoded = decode_base64(na, text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  // Base64 is unwrapped once only: the decoded text must itself start with the untrusted comment.
  if (inner.substr(0, kUntrusted.size()) != kUntrusted) return std::nullopt;
  return inner;
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first, high half of each byte first, so the bytes 1 to 8 print
  // as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    out += digits[*it >> 4];
    out += digits[*it & 15];
  }
  return out;
}

norva::Result<PublicKey> read_public_key(std::string_view text) {
  const SodiumLibrary& na = *NORVA_TRY(sodium_library());
  auto whole = file_text(na, text);
  if (!whole) return norva::error(kBadKey);
  auto lines = lines_of(*whole);
  if (lines.size() < 2) return norva::error(kBadKey);
  auto bytes = decode_base64(na, lines[1]);
  // The size is checked before the bytes are indexed, and it must be exactly 42 because the copies
  // below fill the 8-byte id and the 32-byte key without further checks.
  if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return norva::error(kBadKey);
  PublicKey key;
  std::copy(bytes->begin() + 2, bytes->begin() + 10, key.key_id.begin());
  std::copy(bytes->begin() + 10, bytes->end(), key.key.begin());
  return key;
}

norva::Result<Signature> read_signature(std::string_view text) {
  const SodiumLibrary& na = *NORVA_TRY(sodium_library());
  auto whole = file_text(na, text);
  if (!whole) return norva::error(kBadSignature);
  auto lines = lines_of(*whole);
  if (lines.size() < 4 || lines[2].substr(0, kTrusted.size()) != kTrusted)
    return norva::error(kBadSignature);
  auto first = decode_base64(na, lines[1]);
  if (!first || first->size() != 2 + 8 + 64 || (*first)[0] != 'E')
    return norva::error(kBadSignature);
  Signature sig;
  // The second letter decides what the verifiers pass to the signature check: the digest for "ED",
  // the content itself for "Ed".
  if ((*first)[1] == 'D')
    sig.prehashed = true;
  else if ((*first)[1] == 'd')
    sig.prehashed = false;
  else
    return norva::error(kBadSignature);
  std::copy(first->begin() + 2, first->begin() + 10, sig.key_id.begin());
  std::copy(first->begin() + 10, first->end(), sig.signature.begin());
  // Copied into a string of its own, because the line is a view into a local that ends with this
  // function.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = decode_base64(na, lines[3]);
  if (!global || global->size() != 64) return norva::error(kBadSignature);
  std::copy(global->begin(), global->end(), sig.global_signature.begin());
  return sig;
}

namespace {

// Puts the load failure into words about checking signatures while keeping the underlying reason.
norva::Result<const SodiumLibrary*> checker() {
  auto loaded = sodium_library();
  if (!loaded) return norva::error("The signature checker could not start: " + loaded.error());
  return loaded;
}

norva::Result<void> check_key_and_comment(const SodiumLibrary& na, const PublicKey& key,
                                          const Signature& sig) {
  if (key.key_id != sig.key_id) {
    return norva::error("The update was signed with key " + key_id_text(sig.key_id) +
                        ", not with Norva's key " + key_id_text(key.key_id) + ".");
  }
  // The signed message is the 64 signature bytes followed directly by the comment, which ties the
  // comment to this one signature. For "fixture comment" that makes 64 + 15 = 79 bytes.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(),
                        sig.trusted_comment.end());
  if (na.sign_verify_detached(sig.global_signature.data(), signed_comment.data(),
                              signed_comment.size(), key.key.data()) != 0) {
    return norva::error("The update's signature comment does not verify.");
  }
  return {};
}

// The message is the whole content for a legacy signature and its digest for a prehashed one; the
// caller must choose by sig.prehashed.
norva::Result<void> check_content(const SodiumLibrary& na, const PublicKey& key,
                                  const Signature& sig, const std::uint8_t* message,
                                  std::size_t length) {
  if (na.sign_verify_detached(sig.signature.data(), message, length, key.key.data()) != 0)
    return norva::error("The update's signature does not match the downloaded package.");
  return {};
}

}  // namespace

norva::Result<void> verify_bytes(const PublicKey& key, const Signature& sig,
                                 std::string_view content) {
  const SodiumLibrary& na = *NORVA_TRY(checker());
  if (auto done = check_key_and_comment(na, key, sig); !done) return std::move(done).take_error();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(content.data());
  if (!sig.prehashed) return check_content(na, key, sig, bytes, content.size());
  // The digest must have the full 64-byte length and use no key, as the signer's did, or a genuine
  // signature would not match.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  na.generichash(digest.data(), digest.size(), bytes, content.size(), nullptr, 0);
  return check_content(na, key, sig, digest.data(), digest.size());
}

norva::Result<void> verify_file(const PublicKey& key, const Signature& sig,
                                const std::filesystem::path& file) {
  const SodiumLibrary& na = *NORVA_TRY(checker());
  // Done before the file is opened, so a wrong key or altered comment costs no reading.
  if (auto done = check_key_and_comment(na, key, sig); !done) return std::move(done).take_error();
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return norva::error("The downloaded update could not be read.");
  struct stat st {};
  // Asks about the open descriptor rather than the path, so the answer concerns the very file that
  // is read. The size limit applies to legacy signatures only; prehashed content is never held
  // whole.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      (!sig.prehashed && static_cast<std::size_t>(st.st_size) > kLegacyLimit)) {
    ::close(fd);
    return norva::error("The downloaded update could not be read.");
  }
  crypto_generichash_state state;
  na.generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> buffer(1 << 16);
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A read interrupted by a signal has taken nothing, so it is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return norva::error("The downloaded update could not be read.");
    }
    if (got == 0) break;
    if (sig.prehashed)
      na.generichash_update(&state, buffer.data(), static_cast<std::size_t>(got));
    else
      whole.insert(whole.end(), buffer.begin(), buffer.begin() + got);
  }
  ::close(fd);
  if (!sig.prehashed) return check_content(na, key, sig, whole.data(), whole.size());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  // Gives the same digest as the one-call hash in verify_bytes, however the reads split the file.
  na.generichash_final(&state, digest.data(), digest.size());
  return check_content(na, key, sig, digest.data(), digest.size());
}

}  // namespace update::minisign
