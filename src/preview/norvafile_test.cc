/*
 * Checks the file protocol at three levels: the pure range, URL and type functions through tables,
 * whole answers through a fixture with a temporary home, and the thread pool through futures. The
 * fixture calls the answering function directly on the test's own thread, so only the last test
 * involves concurrency. Expected header lists are compared in order, which makes the order of
 * headers part of what is fixed here. Adding or moving a header in the answer means changing these
 * lists and the index used for the policy.
 */
#include "preview/norvafile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <future>

#include "preview/access.h"
#include "preview/app_identity.h"
#include "preview/file_io.h"
#include "testing/env.h"
#include "testing/temp_home.h"

namespace preview {
namespace {

namespace fs = std::filesystem;
using testing_support::TempHome;
using testing_support::write_text;

// Runs each header against a 10-byte file, whose valid positions are 0 to 9.
TEST(NorvafileRange, TenByteFile) {
  struct Case {
    std::string header;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;  // nothing: 416
  };
  using R = std::pair<std::uint64_t, std::uint64_t>;
  // The long numbers sit on either side of the 64-bit limit. 18446744073709551615 still parses and
  // is cut to 9, while one more overflows and is refused, both as a start and as a suffix. A lone
  // "+" is refused because nothing is left once the sign is removed.
  const Case cases[] = {
      {"bytes=2-5", R{2, 5}},
      {"bytes=5-", R{5, 9}},
      {"bytes=-3", R{7, 9}},
      {"bytes=-50", R{0, 9}},
      {"bytes=0-99", R{0, 9}},
      {"bytes=0-1,4-5", R{0, 1}},
      {"  bytes=3-4  ", R{3, 4}},
      {"bytes= 1-2 ,x", R{1, 2}},
      {"bytes=+1-+2", R{1, 2}},
      {"bytes=9-9", R{9, 9}},
      {"bytes=0-18446744073709551615", R{0, 9}},
      {"bytes=10-", std::nullopt},
      {"bytes=6-2", std::nullopt},
      {"bytes=-0", std::nullopt},
      {"bytes=abc", std::nullopt},
      {"Bytes=0-1", std::nullopt},
      {"bytes=", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=+-1", std::nullopt},
      {"bytes=1-+", std::nullopt},
      {"bytes=-+", std::nullopt},
      {"bytes=1-2x", std::nullopt},
      {"bytes=18446744073709551616-", std::nullopt},
      {"bytes=-18446744073709551616", std::nullopt},
      {"bytes=0x1-2", std::nullopt},
      {"items=0-1", std::nullopt},
  };
  for (const auto& c : cases) {
    // Names the header in a failure message, since all rows share the same assertion lines.
    SCOPED_TRACE(c.header);
    auto got = parse_range(c.header, 10);
    // Fatal on purpose: if `got` had a value and the row did not, the comparisons below would read
    // an empty optional.
    ASSERT_EQ(got.has_value(), c.range.has_value());
    if (got) {
      EXPECT_EQ(got->first, c.range->first);
      EXPECT_EQ(got->last, c.range->second);
    }
  }
}

// Covers both ends of the size scale: an empty file satisfies no range, and a long range is
// shortened to the part limit.
TEST(NorvafileRange, EmptyAndLargeFiles) {
  EXPECT_FALSE(parse_range("bytes=0-", 0));
  EXPECT_FALSE(parse_range("bytes=-1", 0));
  const std::uint64_t big = 100ULL * 1024 * 1024;
  auto open_end = parse_range("bytes=1000-", big);
  ASSERT_TRUE(open_end);
  EXPECT_EQ(open_end->first, 1000u);
  // 1000 + 4194304 - 1 = 4195303, so the part is exactly 4 MiB though the range runs to the end of
  // the file.
  EXPECT_EQ(open_end->last, 1000u + kPartLimit - 1);
  // The last 8 MiB of 100 MiB start at 96468992. The part limit then cuts the range to
  // 96468992-100663295, so the start is kept and the tail is left for another request.
  auto suffix = parse_range("bytes=-8388608", big);
  ASSERT_TRUE(suffix);
  EXPECT_EQ(suffix->first, big - 8388608);
  EXPECT_EQ(suffix->last - suffix->first + 1, kPartLimit);
}

// The rows fix some less obvious rules: "+" is not a space, encoded slashes collapse like plain
// ones, a drive letter loses its leading slash, and ".." survives decoding. That last row shows
// this function grants nothing; refusal is tested with the fixture below.
TEST(NorvafileUrl, RequestPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"norvafile://localhost/Users/ann/Norva/a%20b.pdf", "/Users/ann/Norva/a b.pdf"},
      {"http://norvafile.localhost/Users/ann/Norva/x.png", "/Users/ann/Norva/x.png"},
      {"norvafile://localhost///Users/ann/Norva/x.png", "/Users/ann/Norva/x.png"},
      {"norvafile://localhost/a+b.txt?x=1#frag", "/a+b.txt"},
      {"norvafile://localhost", "/"},
      {"norvafile://localhost?q", "/"},
      {"http://norvafile.localhost/C:/x", "C:/x"},
      {"norvafile://localhost/%2FUsers%2Fann", "/Users/ann"},
      {"norvafile://localhost/a/%2e%2e/%2e%2e/etc/passwd", "/a/../../etc/passwd"},
      {"norvafile:/plain/path", "/plain/path"},
      {"/no/scheme", "/no/scheme"},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(request_path(url), path) << url;
}

// Covers a few table rows and the fallback, which also serves an empty extension.
TEST(NorvafileUrl, ContentTypes) {
  EXPECT_EQ(content_type("html"), "text/html; charset=utf-8");
  EXPECT_EQ(content_type("svg"), "image/svg+xml");
  EXPECT_EQ(content_type("m4v"), "video/mp4");
  EXPECT_EQ(content_type("woff2"), "font/woff2");
  EXPECT_EQ(content_type("md"), "text/plain; charset=utf-8");
  EXPECT_EQ(content_type(""), "text/plain; charset=utf-8");
}

// Gives each test a fresh home with a `Norva` folder in it. Grants are cleared before and after,
// so one test's grants can't decide another's outcome.
class NorvafileServe : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_grants_for_test();
    norva_ = home_.path() / "Norva";
    fs::create_directories(norva_);
  }
  void TearDown() override { clear_grants_for_test(); }
  // Builds the URL from the raw path without percent-encoding, so test names must avoid "%", "?"
  // and "#". The header is sent as "Range" while the code looks for "range", so ranged calls also
  // exercise the lookup without case.
  NorvafileResponse get(const fs::path& path, std::optional<std::string> range = std::nullopt,
                        std::string method = "GET") {
    NorvafileRequest request;
    request.method = std::move(method);
    request.url = "norvafile://localhost" + path.native();
    if (range) request.headers.emplace_back("Range", *range);
    return norvafile_response(request);
  }
  static std::vector<std::string> names(const NorvafileResponse& r) {
    std::vector<std::string> out;
    for (const auto& h : r.headers) out.push_back(h.first);
    return out;
  }

  // Must stay declared before `cache_home_`, whose initialiser reads `home_.path()`. Members are
  // destroyed in reverse, so the home outlives the environment override.
  TempHome home_;
  testing_support::ScopedEnv cache_home_{"XDG_CACHE_HOME", (home_.path() / ".cache").string()};
  fs::path norva_;
};

// Walks one small file through 200, 206 and 416, then goes through the refusals.
TEST_F(NorvafileServe, WholeFilesPartsAndRefusals) {
  write_text(norva_ / "ten.bin", "0123456789");
  auto whole = get(norva_ / "ten.bin");
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, "0123456789");
  EXPECT_EQ(names(whole),
            (std::vector<std::string>{
                "access-control-allow-origin", "access-control-expose-headers", "content-type",
                "accept-ranges", "cache-control", "x-content-type-options", "content-length"}));
  EXPECT_EQ(*whole.header("access-control-allow-origin"), kAppOrigin);
  EXPECT_EQ(*whole.header("content-length"), "10");

  auto part = get(norva_ / "ten.bin", "bytes=2-5");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "2345");
  EXPECT_EQ(*part.header("content-range"), "bytes 2-5/10");
  EXPECT_EQ(names(part).back(), "content-length");

  // Position 10 is one past the last byte of a 10-byte file. The 416 still reports the size, so a
  // client can correct its range.
  auto bad = get(norva_ / "ten.bin", "bytes=10-");
  EXPECT_EQ(bad.status, 416);
  EXPECT_EQ(*bad.header("content-range"), "bytes */10");
  EXPECT_TRUE(bad.body.empty());

  auto odd_header = get(norva_ / "ten.bin", "bytes=2-5\x01");
  EXPECT_EQ(odd_header.status, 200) << "a range with a control byte is ignored";

  // HEAD is handled like GET, body included.
  auto head = get(norva_ / "ten.bin", std::nullopt, "HEAD");
  EXPECT_EQ(head.body, "0123456789");

  EXPECT_EQ(get(home_.path() / "Documents/x.txt").status, 403) << "outside every rule";
  // The permission check already refuses a missing file, so a client sees 403 here, not 404.
  EXPECT_EQ(get(norva_ / "missing.txt").status, 403) << "a missing file is not allowed";
  fs::create_directories(norva_ / "folder");
  // The folder passes the permission check and then fails the regular-file test, which is the
  // route to a 404.
  EXPECT_EQ(get(norva_ / "folder").status, 404);
  auto refused = get("/etc/passwd");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(names(refused),
            (std::vector<std::string>{"access-control-allow-origin", "content-type"}));
  EXPECT_EQ(*refused.header("content-type"), "text/plain");
  EXPECT_EQ(get(norva_ / "../.ssh/id_rsa").status, 403);

  // The method stays empty here; only "OPTIONS" is singled out, so the request takes the normal
  // file path.
  NorvafileRequest traversal;
  // The dots are encoded, so this fails only if the check sees the decoded path.
  traversal.url = "norvafile://localhost" + norva_.native() + "/%2e%2e/%2e%2e/%2e%2e/etc/passwd";
  EXPECT_EQ(norvafile_response(traversal).status, 403);
  NorvafileRequest nul;
  // A decoded NUL would end a C string at "ten.bin", an existing file, while the full text ends in
  // ".png". The two readings must not lead to an answer with content.
  nul.url = "norvafile://localhost" + norva_.native() + "/ten.bin%00.png";
  EXPECT_EQ(norvafile_response(nul).status, 403);
}

// Uses a path that a GET could not read, to show that the preflight is answered before any
// permission check.
TEST_F(NorvafileServe, PreflightAnswersEveryPath) {
  auto r = get("/etc/shadow", std::nullopt, "OPTIONS");
  EXPECT_EQ(r.status, 204);
  EXPECT_EQ(names(r), (std::vector<std::string>{"access-control-allow-origin",
                                                "access-control-allow-headers"}));
  EXPECT_EQ(*r.header("access-control-allow-origin"), kAppOrigin);
  EXPECT_EQ(*r.header("access-control-allow-headers"), "range");
}

TEST_F(NorvafileServe, PoliciesByExtension) {
  // The upper-case extension shows that it is lower-cased before the type and policy are chosen.
  write_text(norva_ / "page.HTML", "<p>hi</p>");
  write_text(norva_ / "image.svg", "<svg/>");
  write_text(norva_ / "notes.md", "# x");
  write_text(norva_ / "Makefile", "all:");
  auto page = get(norva_ / "page.HTML");
  EXPECT_EQ(*page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(*page.header("content-security-policy"), kHtmlPolicy);
  // Six fixed headers come first, at indexes 0 to 5, so the policy lands at 6, ahead of
  // `content-length`.
  EXPECT_EQ(names(page)[6], "content-security-policy");
  auto svg = get(norva_ / "image.svg");
  EXPECT_EQ(*svg.header("content-type"), "image/svg+xml");
  EXPECT_EQ(*svg.header("content-security-policy"), kSvgPolicy);
  for (const char* plain : {"notes.md", "Makefile"}) {
    auto r = get(norva_ / plain);
    EXPECT_EQ(*r.header("content-type"), "text/plain; charset=utf-8");
    // Plain text carries no policy, so the lookup must give a null pointer, which is compared and
    // not dereferenced.
    EXPECT_EQ(r.header("content-security-policy"), nullptr);
  }
}

// Tests both sides of the whole-file limit, and a file with no bytes, for which even "bytes=0-"
// cannot be satisfied.
TEST_F(NorvafileServe, EmptyAndLargeFiles) {
  write_text(norva_ / "empty.txt", "");
  auto empty = get(norva_ / "empty.txt");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(*empty.header("content-length"), "0");
  auto empty_range = get(norva_ / "empty.txt", "bytes=0-");
  EXPECT_EQ(empty_range.status, 416);
  EXPECT_EQ(*empty_range.header("content-range"), "bytes */0");

  // Sparse files: the sizes are real, the disk holds nothing.
  auto sparse = [&](const char* name, std::uint64_t size) {
    // A failed ASSERT leaves only this lambda, not the test. It also needs a function returning
    // void, so the lambda must not return a value.
    int fd = ::open((norva_ / name).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extending with `ftruncate` sets the size without writing data, so the 100 MiB file is cheap
    // to make.
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  };
  // The limit is inclusive: 50331648 bytes are sent whole, and one byte more turns the answer into
  // a first part of 4 MiB.
  sparse("limit.bin", kWholeFileLimit);
  sparse("over.bin", kWholeFileLimit + 1);
  sparse("huge.bin", 100ULL * 1024 * 1024);
  EXPECT_EQ(get(norva_ / "limit.bin").status, 200);
  auto over = get(norva_ / "over.bin");
  EXPECT_EQ(over.status, 206);
  EXPECT_EQ(*over.header("content-range"), "bytes 0-4194303/50331649");
  auto middle = get(norva_ / "huge.bin", "bytes=52428800-");
  EXPECT_EQ(middle.status, 206);
  EXPECT_EQ(middle.body.size(), kPartLimit);
  // 52428800 + 4194304 - 1 = 56623103, the last byte of a full part starting at 50 MiB.
  EXPECT_EQ(*middle.header("content-range"), "bytes 52428800-56623103/104857600");
}

TEST_F(NorvafileServe, FollowsNoLinkSwappedInAfterTheCheck) {
  // The check hands over a canonical path; if a component is a link by the time the file is
  // opened, the open fails rather than following it.
  fs::create_directories(norva_ / "real");
  write_text(norva_ / "real/a.txt", "a");
  // Here the link is a folder in the middle of the path; `link.txt` below is a link as the last
  // component. Both must be refused.
  fs::create_symlink(norva_ / "real", norva_ / "swapped");
  EXPECT_LT(open_resolved(norva_ / "swapped/a.txt"), 0);
  fs::create_symlink(norva_ / "real/a.txt", norva_ / "link.txt");
  EXPECT_LT(open_resolved(norva_ / "link.txt"), 0);
  // The same file opens through its real path, so the failures above come from the links and not
  // from the file.
  int fd = open_resolved(norva_ / "real/a.txt");
  EXPECT_GE(fd, 0);
  ::close(fd);
}

// Sends 20 requests to a pool of at most four threads, so jobs can pile up in the queue and must
// still all be answered.
TEST_F(NorvafileServe, ServedFromThePool) {
  write_text(norva_ / "a.txt", "pooled");
  std::vector<std::future<NorvafileResponse>> answers;
  std::vector<std::shared_ptr<std::promise<NorvafileResponse>>> promises;
  for (int i = 0; i < 20; ++i) {
    // Shared because `std::function` needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<NorvafileResponse>>();
    answers.push_back(promise->get_future());
    NorvafileRequest request;
    request.method = "GET";
    request.url = "norvafile://localhost" + (norva_ / "a.txt").native();
    serve_norvafile(request, [promise](NorvafileResponse r) { promise->set_value(std::move(r)); });
  }
  // Waits for all 20 answers before the fixture removes the folder the pool is reading from.
  for (auto& answer : answers) EXPECT_EQ(answer.get().body, "pooled");
}

}  // namespace
}  // namespace preview
