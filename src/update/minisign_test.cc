/*
 * Checks the minisign reader and verifier against two sources: fixed output of the reference tool,
 * and signatures made on the spot by a test signer. The fixed texts tie the parser to the real
 * format, while the signer makes it possible to vary the key id, key, content, comment and form
 * one at a time. Where a particular refusal matters, the test compares the error text, which shows
 * which check stopped it.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "config/app_config.h"
#include "testing/minisign_signer.h"
#include "testing/temp_home.h"

namespace update::minisign {
namespace {

using testing_support::MinisignSigner;

// Made once with the reference minisign tool (0.11): a key, a file, its prehashed signature
// and its legacy one.
constexpr std::string_view kToolKey =
    "untrusted comment: minisign public key 985362336FDABB68\n"
    "RWRou9pvM2JTmH4Ts19xqqlxfxveK418IjhY8OpkmcbF8V4U1rq5gI2z\n";
constexpr std::string_view kToolContent = "Norva update fixture\n";
constexpr std::string_view kToolSignature =
    "untrusted comment: signature from minisign secret key\n"
    "RURou9pvM2JTmNL44LeXCQUJE41AB5iCHiY/"
    "raPdgbkOwBLhW7fqZNYOdEsJI6zvJuwID0Qjc7P49z+u7pKN86MryZBTp7FlEQ4=\n"
    "trusted comment: fixture comment\n"
    "SkwOw6smAYSY0TYe66RPQkWmYoeZZZR2wDLwzPlu3mLYGs/shTXUzv4NRsZdV35GGdak3E3363S0qN/t3k9RDg==\n";
constexpr std::string_view kToolLegacySignature =
    "untrusted comment: signature from minisign secret key\n"
    "RWRou9pvM2JTmHwX96i8h1Y1HAjSPe4690/aAhbPEQVUREkhhFGpm+cLMKazfSwWj/"
    "rxsYv3RHVcG0mCGrf7qObUQO9zIPN8mgg=\n"
    "trusted comment: legacy comment\n"
    "wEqdiviwEdjzNTU0nYufQs+zVC1RiKNrgk2mta3AprKuL+0h3nDNASLZv6oqTNfTb2JuIhgZh55pvIU6k3/uBg==\n";

TEST(Minisign, ReadsTheReferenceToolsFilesAndVerifiesBothForms) {
  auto key = read_public_key(kToolKey);
  ASSERT_TRUE(key) << key.error();
  EXPECT_EQ(key_id_text(key->key_id), "985362336FDABB68");
  for (auto text : {kToolSignature, kToolLegacySignature}) {
    auto sig = read_signature(text);
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_TRUE(verify_bytes(*key, *sig, kToolContent)) << text;
    // The same signature must fail on other content, or the success above would prove little.
    EXPECT_FALSE(verify_bytes(*key, *sig, "Norva update fixture!\n")) << text;
  }
  EXPECT_TRUE(read_signature(kToolSignature)->prehashed);
  EXPECT_FALSE(read_signature(kToolLegacySignature)->prehashed);
  EXPECT_EQ(read_signature(kToolSignature)->trusted_comment, "fixture comment");
}

TEST(Minisign, TheBuiltInKeyIsTheConfiguredBase64OfAKeyFile) {
  auto key = read_public_key(config::kUpdaterPubkey);
  ASSERT_TRUE(key) << key.error();
  // The key id covers only eight of the decoded bytes, so the length is pinned separately.
  EXPECT_EQ(config::kUpdaterPubkey.size(), 152u);
  EXPECT_EQ(key_id_text(key->key_id), "730307080EEACEC7");
}

TEST(Minisign, VerifiesAFileSignedByTheTestKeyInEitherForm) {
  testing_support::TempHome home;
  MinisignSigner signer;
  // 300004 bytes do not fit the 65536-byte read buffer: four full reads leave 37860 bytes for a
  // fifth. That last piece leaves old bytes in the buffer, so the test also shows that only the
  // bytes just read are counted.
  std::string content(300000, 'x');
  content += "tail";
  auto file = home.path() / "package.tar.gz";
  testing_support::write_text(file, content);
  auto key = read_public_key(signer.public_key_base64());
  ASSERT_TRUE(key) << key.error();
  // The two forms take different paths through verify_file: one hashes piece by piece, the other
  // gathers the whole file first.
  for (bool legacy : {false, true}) {
    auto sig = read_signature(testing_support::base64(signer.sign(content, "c", legacy)));
    ASSERT_TRUE(sig) << sig.error();
    EXPECT_TRUE(verify_file(*key, *sig, file)) << legacy;
  }
}

TEST(Minisign, RefusesAnotherKeyATamperedPackageOrComment) {
  MinisignSigner signer;
  const std::string content = "the install tree, packed";
  auto key = *read_public_key(signer.public_key_file());

  const unsigned char other_id[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  auto foreign = *read_signature(signer.with_key_id(other_id).sign(content));
  auto wrong_id = verify_bytes(key, foreign, content);
  ASSERT_FALSE(wrong_id);
  // The id bytes 1 to 8 appear reversed in the message, because ids are printed as little-endian
  // numbers.
  EXPECT_EQ(wrong_id.error(),
            "The update was signed with key 0807060504030201, not with Norva's key " +
                key_id_text(key.key_id) + ".");

  // Same key id, different key: the numbers alone decide.
  MinisignSigner stranger;
  auto impostor = *read_signature(stranger.with_key_id(key.key_id.data()).sign(content));
  // The ids are equal, so this gets past the id comparison and is refused by the signature check
  // against the key.
  EXPECT_FALSE(verify_bytes(key, impostor, content));

  auto sig = *read_signature(signer.sign(content, "version 1.1.0"));
  ASSERT_TRUE(verify_bytes(key, sig, content));
  std::string tampered = content;
  // Flips the lowest bit of the fourth character, turning the space after "the" into "!".
  tampered[3] ^= 1;
  // The comment signature does not cover the content, so it still verifies in these cases and the
  // refusal comes from the content check.
  struct Case {
    const char* why;
    std::string content;
    std::string expected;
  } cases[] = {
      {"one bit changed", tampered,
       "The update's signature does not match the downloaded package."},
      {"a byte added", content + "!",
       "The update's signature does not match the downloaded package."},
      {"cut short", content.substr(0, 10),
       "The update's signature does not match the downloaded package."},
  };
  for (const auto& c : cases) {
    auto result = verify_bytes(key, sig, c.content);
    ASSERT_FALSE(result) << c.why;
    EXPECT_EQ(result.error(), c.expected) << c.why;
  }
  // Content and first signature stay genuine. Only the comment differs, so the signature over the
  // comment has to catch it.
  Signature relabelled = sig;
  relabelled.trusted_comment = "version 9.9.9";
  auto comment = verify_bytes(key, relabelled, content);
  ASSERT_FALSE(comment);
  EXPECT_EQ(comment.error(), "The update's signature comment does not verify.");
}

TEST(Minisign, RefusesTruncatedOrMalformedSignatures) {
  MinisignSigner signer;
  std::string good = signer.sign("x");
  // Relies on each line, the last included, ending in a newline, since the next search starts one
  // past the newline found.
  auto lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < good.size()) {
      auto end = good.find('\n', start);
      out.push_back(good.substr(start, end - start));
      start = end + 1;
    }
    return out;
  }();
  ASSERT_EQ(lines.size(), 4u);
  auto join = [](std::initializer_list<std::string> parts) {
    std::string out;
    for (const auto& p : parts) out += p + "\n";
    return out;
  };
  // The full line is 100 characters for 74 bytes. Without its last 8 it is still readable Base64,
  // but of 69 bytes, so the size check must refuse it.
  std::string short_sig = lines[1].substr(0, lines[1].size() - 8);
  // Each text breaks a different rule. The joined ones have, in turn, a missing fourth line, a
  // short signature, a fourth line of 30 bytes instead of 64, a third line without the trusted
  // prefix, an unknown algorithm ("RX" decodes to "E" and then neither "d" nor "D"), and a stray
  // character after valid Base64. The last is cut short inside its fourth line before being
  // wrapped in Base64.
  std::string cases[] = {
      "",
      "garbage",
      good.substr(0, good.size() / 2),
      join({lines[0], lines[1], lines[2]}),
      join({lines[0], short_sig, lines[2], lines[3]}),
      join({lines[0], lines[1], lines[2], lines[3].substr(0, 40)}),
      join({lines[0], lines[1], "untrusted comment: x", lines[3]}),
      join({lines[0], "RX" + lines[1].substr(2), lines[2], lines[3]}),
      join({lines[0], lines[1] + "*", lines[2], lines[3]}),
      testing_support::base64(good.substr(0, good.size() - 30)),
  };
  for (const auto& text : cases) {
    auto sig = read_signature(text);
    ASSERT_FALSE(sig) << text;
    EXPECT_EQ(sig.error(), "The update's signature is not a minisign signature.");
  }
  // The uncut text in the same wrapping is accepted, so the refusal above is due to the cut.
  EXPECT_TRUE(read_signature(testing_support::base64(good)));
  // "AAAA" decodes to 3 bytes, and the signature's second line to 74, where a key needs 42.
  for (std::string_view bad_key :
       {std::string_view(""), std::string_view("untrusted comment: k\nAAAA\n"), kToolSignature}) {
    EXPECT_FALSE(read_public_key(bad_key)) << bad_key;
  }
}

}  // namespace
}  // namespace update::minisign
