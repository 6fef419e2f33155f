/*
 * Tests the asset table from packing to serving. Most table tests read one shared fixture, whose
 * files are compressed in memory, while decoding, content types, hashes and inline-script
 * detection are tested directly. The last test packs a real folder, joins the blob and rebuilds
 * the entries from running offsets, the way the generated source finds its files. The Brotli
 * encoder library must be loadable when the tests run: without it `brotli_compress` returns
 * nothing and the lookups fail.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "assets/asset_pack.h"
#include "testing/temp_home.h"

namespace assets {
namespace {

// A small table made the way the build makes it: files compressed with Brotli.
class Fixture {
 public:
  Fixture(std::initializer_list<std::pair<std::string, std::string>> files) {
    for (const auto& [key, body] : files) {
      keys_.push_back(key);
      types_.emplace_back(content_type_for(key));
      compressed_.push_back(brotli_compress(body));
    }
    // A second pass, because the entries point into the strings collected above: a vector that
    // grows moves its strings, and the views of short ones would dangle.
    std::vector<AssetEntry> entries;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      entries.push_back(AssetEntry{keys_[i], types_[i],
                                   reinterpret_cast<const unsigned char*>(compressed_[i].data()),
                                   compressed_[i].size()});
    }
    // No page hashes are given, so this one made-up hash is the only one that a policy from this
    // table can contain.
    table_ = std::make_unique<AssetTable>(std::move(entries),
                                          std::vector<std::string_view>{"'sha256-AAA='"});
  }
  const AssetTable& table() const { return *table_; }

 private:
  std::vector<std::string> keys_, types_, compressed_;
  // Declared after the strings it points into, so it is destroyed before them.
  std::unique_ptr<AssetTable> table_;
};

// Built on first use and then shared; the tests get only const access, so their order does not
// matter.
const Fixture& fixture() {
  static const Fixture f{
      {"/index.html", "<!doctype html><div id=\"root\"></div>"},
      {"/assets/index-1a2b3c4d.js", "console.log(1)"},
      {"/assets/index-1a2b3c4d.css", "body{}"},
      {"/docs.html", "docs page"},
      {"/guide/index.html", "guide index"},
      {"/caf\xc3\xa9.txt", "accent"},
  };
  return f;
}

TEST(Assets, LookupComparesKeysByteForByte) {
  const AssetTable& t = fixture().table();
  EXPECT_EQ(t.lookup("/index.html"), "<!doctype html><div id=\"root\"></div>");
  EXPECT_EQ(t.lookup("/assets/index-1a2b3c4d.js"), "console.log(1)");
  EXPECT_FALSE(t.lookup("/Index.html"));
  EXPECT_FALSE(t.lookup("/assets/Index-1a2b3c4d.js"));
  EXPECT_FALSE(t.lookup("/assets/index-1a2b3c4d.jt"));  // differs in the last byte only
  // `lookup` adds no leading slash and has no fallback, unlike `resolve`.
  EXPECT_FALSE(t.lookup("index.html"));
  EXPECT_FALSE(t.lookup(""));
}

TEST(Assets, RequestPathsResolveThroughTheFallbackSteps) {
  // "/docs/" loses its slash and matches at the second step as "/docs.html"; "/guide" needs the
  // third. "//index.html" loses one slash and the other serves as the key's own, so it matches
  // directly. "/%00index.html" keeps its NUL byte, matches nothing and ends at the entry page.
  const AssetTable& t = fixture().table();
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  } cases[] = {
      {"", "/index.html", "text/html"},
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/index-1a2b3c4d.js", "/assets/index-1a2b3c4d.js", "text/javascript"},
      {"/assets/index-1a2b3c4d.css", "/assets/index-1a2b3c4d.css", "text/css"},
      {"/docs", "/docs.html", "text/html"},
      {"/docs/", "/docs.html", "text/html"},
      {"/guide", "/guide/index.html", "text/html"},
      {"/guide/", "/guide/index.html", "text/html"},
      {"/caf%C3%A9.txt", "/caf\xc3\xa9.txt", "text/plain"},
      // Client-side routes, unknown files and case changes end at the entry page.
      {"/bots/settings", "/index.html", "text/html"},
      {"/Index.html", "/index.html", "text/html"},
      {"/assets/missing-00000000.js", "/index.html", "text/html"},
      {"/%FF%FE", "/index.html", "text/html"},
      {"/%00index.html", "/index.html", "text/html"},
      {"//index.html", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = t.resolve(c.path);
    // Stops the test here on failure, because the lines below dereference the result.
    ASSERT_TRUE(served) << c.path;
    EXPECT_EQ(served->key, c.key) << c.path;
    EXPECT_EQ(served->content_type, c.type) << c.path;
    EXPECT_EQ(served->body, *t.lookup(c.key)) << c.path;
  }
}

TEST(Assets, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_lossy("a%20b"), "a b");
  // The first escape has no hex digits and the second lacks one, so both are left as written.
  EXPECT_EQ(percent_decode_lossy("%zz%2"), "%zz%2");
  // A lone 0xFF is not valid UTF-8 and becomes U+FFFD, which is EF BF BD in bytes.
  EXPECT_EQ(percent_decode_lossy("%FF"), "\xef\xbf\xbd");
  EXPECT_EQ(percent_decode_lossy("%C3%A9"), "\xc3\xa9");
  // The explicit length of 3 is needed: built from the literal alone, the string would end at the
  // NUL.
  EXPECT_EQ(percent_decode_lossy("a%00b"), std::string("a\0b", 3));
}

TEST(Assets, ContentTypesFollowTheExtension) {
  EXPECT_EQ(content_type_for("/index.html"), "text/html");
  EXPECT_EQ(content_type_for("/assets/a-1.JS"), "text/javascript");
  EXPECT_EQ(content_type_for("/assets/f-1.woff2"), "font/woff2");
  EXPECT_EQ(content_type_for("/assets/f-1.woff"), "font/woff");
  EXPECT_EQ(content_type_for("/assets/b-1.webp"), "image/webp");
  EXPECT_EQ(content_type_for("/assets/g-1.jpg"), "image/jpeg");
  EXPECT_EQ(content_type_for("/assets/noext"), "application/octet-stream");
  EXPECT_EQ(content_type_for("/.hidden"), "application/octet-stream");
}

TEST(Assets, ScriptHashIsBase64OfSha256InQuotes) {
  // SHA-256 of the empty string and of "abc", well known.
  EXPECT_EQ(script_hash_expression(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_hash_expression("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // Eight characters of "'sha256-", 44 of Base64 for 32 bytes, and the closing quote make 53.
  EXPECT_EQ(script_hash_expression("console.log(1)").size(), 53u);
}

TEST(Assets, PolicyCarriesTheScriptHashesAndShutsOutPlugins) {
  std::string policy = fixture().table().content_security_policy("/index.html");
  EXPECT_NE(policy.find("script-src 'self' norva-app://localhost 'sha256-AAA='"), std::string::npos)
      << policy;
  EXPECT_NE(policy.find("object-src 'none'"), std::string::npos);
  EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
  // Scripts: never inline or eval'd text, only the application's files.
  auto from = policy.find("script-src");
  // Cut out up to the next semicolon, because `style-src` allows 'unsafe-inline' and a search of
  // the whole policy would find that.
  std::string scripts = policy.substr(from, policy.find(';', from) - from);
  EXPECT_EQ(scripts.find("unsafe"), std::string::npos) << scripts;
}

TEST(Assets, PolicyConnectsOnlyToTheSpeechServiceAndLoadsNoBlobWorkers) {
  std::string policy = fixture().table().content_security_policy("/index.html");
  auto directive = [&](std::string_view name) {
    auto from = policy.find(std::string(name) + " ");
    // The last directive has no semicolon after it; the length is then huge and `substr` stops at
    // the end of the text.
    return from == std::string::npos ? std::string()
                                     : policy.substr(from, policy.find(';', from) - from);
  };
  EXPECT_EQ(directive("connect-src"),
            "connect-src 'self' norva-app://localhost norvafile: wss://api.deepgram.com");
  EXPECT_EQ(directive("worker-src"), "worker-src 'self' norva-app://localhost");
  EXPECT_EQ(directive("script-src").find("blob:"), std::string::npos);
}

// Tag names match in any case, but the hash covers the text between the tags as written.
// `<scripts>` is passed over because the name must end right after "script".
TEST(Assets, InlineHashesSkipExternalScripts) {
  auto found = inline_hashes(
      "<html><head><script type=\"module\" crossorigin src=\"./assets/index-1.js\"></script>"
      "<script>abc</script><STYLE>p{}</STYLE><scripts>x</scripts></head></html>");
  ASSERT_EQ(found.scripts.size(), 1u);
  EXPECT_EQ(found.scripts[0], script_hash_expression("abc"));
  ASSERT_EQ(found.styles.size(), 1u);
  EXPECT_EQ(found.styles[0], script_hash_expression("p{}"));
}

TEST(Assets, PackedFolderRoundTripsThroughTheTable) {
  testing_support::TempHome home;
  std::filesystem::path dist = home.path() / "dist";
  std::filesystem::create_directories(dist / "assets");
  auto write = [&](const std::string& rel, const std::string& body) {
    std::ofstream(dist / rel, std::ios::binary) << body;
  };
  // Larger than the decompressor's 65536-byte buffer, so reading it back takes several rounds.
  std::string big(200000, 'x');
  write("index.html", "<script>inline()</script><div id=root></div>");
  write("assets/index-0badf00d.js", "export const a = 1;");
  write("assets/b-12345678.js", big);
  write("assets/s-12345678.css", "p{}");
  std::filesystem::create_symlink(dist / "index.html", dist / "link.html");

  auto pack = pack_folder(dist);
  ASSERT_TRUE(pack) << pack.error();
  ASSERT_EQ(pack->files.size(), 4u);  // the link is not followed
  // Keys sort byte by byte, which puts everything under "/assets/" before "/index.html".
  EXPECT_EQ(pack->files[0].key, "/assets/b-12345678.js");
  EXPECT_EQ(pack->files[3].key, "/index.html");
  // Fewer than 2000 bytes for 200000 equal characters, which shows that the data was really
  // compressed.
  EXPECT_LT(pack->files[0].compressed.size(), big.size() / 100);
  // One for each JavaScript file, in key order. The page's inline script is not among them; its
  // hash is kept with the page.
  ASSERT_EQ(pack->script_hashes.size(), 2u);
  EXPECT_EQ(pack->script_hashes[0], script_hash_expression(big));
  EXPECT_EQ(pack->script_hashes[1], script_hash_expression("export const a = 1;"));
  ASSERT_EQ(pack->pages.size(), 1u);
  EXPECT_EQ(pack->pages[0].scripts[0], script_hash_expression("inline()"));

  // The blob and the offsets that the generated source records.
  std::string blob = pack_blob(*pack);
  // The entries point into both `pack` and `blob`, so the two must stay unchanged while the table
  // is in use.
  std::vector<AssetEntry> entries;
  std::size_t offset = 0;
  for (const auto& f : pack->files) {
    entries.push_back(AssetEntry{f.key, f.content_type,
                                 reinterpret_cast<const unsigned char*>(blob.data()) + offset,
                                 f.compressed.size()});
    // Counted in compressed bytes and in the order of `files`, the order in which `pack_blob`
    // joins them.
    offset += f.compressed.size();
  }
  AssetTable table(std::move(entries), {});
  EXPECT_EQ(table.lookup("/assets/b-12345678.js"), big);
  EXPECT_EQ(table.resolve("/")->body, "<script>inline()</script><div id=root></div>");

  // The source is checked only as text, not compiled. The hash can be searched for as it is
  // because none of its characters needs escaping in a string literal.
  std::string source = pack_source(*pack, "blob_symbol");
  EXPECT_NE(source.find("\"/assets/index-0badf00d.js\", \"text/javascript\""), std::string::npos);
  EXPECT_NE(source.find(script_hash_expression("inline()")), std::string::npos);

  // A folder that does not exist gives an error, not an empty pack.
  EXPECT_FALSE(pack_folder(home.path() / "absent"));
}

}  // namespace
}  // namespace assets
