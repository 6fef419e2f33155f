/*
 * Tests the manifest reading and the verified download against a local HTTPS server and a signing
 * key made for the test. DownloadFixture signs one package and serves a body that a test can
 * change separately, which is how tampering is played out. TrustOnly makes the client accept the
 * server's certificate, and the last test leaves it out on purpose. The tests check the returned
 * file, the progress events, the exact error texts and that nothing stays in the folder after a
 * failure.
 */
#include "update/updater_download.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/app_config.h"
#include "testing/env.h"
#include "testing/https_server.h"
#include "testing/minisign_signer.h"
#include "testing/temp_home.h"

namespace update {
namespace {

namespace fs = std::filesystem;
using norva::Json;
using testing_support::MinisignSigner;

const config::SemVer kInstalled = *config::SemVer::parse("1.0.98");

// HTTPS trusts the stand-in's certificate for as long as the object lives.
struct TrustOnly {
  // The variable is set through ScopedEnv, so a test must keep this object alive until its last
  // download is done.
  explicit TrustOnly(const std::string& cert) : env("NORVA_TEST_CA_FILE", cert) {}
  testing_support::ScopedEnv env;
};

unsigned mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Masks off the file type, leaving the permission bits to compare with values such as 0700.
  return st.st_mode & 0777;
}

TEST(UpdateDownload, ReadsThisPlatformsPackageFromTheManifest) {
  Json manifest = {
      {"version", "v1.2.0"},
      {"platforms",
       {{"linux-x86_64",
         {{"url", "https://download.norva.app/n.tar.gz"}, {"signature", "c2ln"}, {"size", 1234}}},
        {"darwin-aarch64", {{"url", "https://x/y"}, {"signature", "s"}}}}}};
  auto package = package_of(manifest, kInstalled, "linux-x86_64");
  ASSERT_TRUE(package);
  EXPECT_EQ(package->version, "1.2.0");
  EXPECT_EQ(package->url, "https://download.norva.app/n.tar.gz");
  EXPECT_EQ(package->signature, "c2ln");
  EXPECT_EQ(package->size, 1234u);
  // The manifest lists no such platform, so there is no package even though the version is newer.
  EXPECT_FALSE(package_of(manifest, kInstalled, "linux-aarch64"));
  // The installed version equals the offered one, which is not newer.
  EXPECT_FALSE(package_of(manifest, *config::SemVer::parse("1.2.0"), "linux-x86_64"));
  // The dynamic form: url and signature stand at the top, without "platforms" and here without a
  // size.
  auto flat =
      package_of(Json{{"version", "1.1.0"}, {"url", "https://d/p.tar.gz"}, {"signature", "s"}},
                 kInstalled, "linux-x86_64");
  ASSERT_TRUE(flat);
  EXPECT_FALSE(flat->size);
}

// `package` is what gets signed and `served` is what the server sends. They start out equal; a
// test that changes `served` gets a genuine signature over other bytes. The members are built in
// this order, since `served` copies `package` and `folder` needs `home`.
struct DownloadFixture {
  testing_support::TempHome home;
  MinisignSigner signer;
  // 700015 bytes. libcurl hands a write callback at most 16384 bytes at a time, so this takes at
  // least 43 pieces and the progress test really sees more than one.
  std::string package = std::string(700000, 'p') + "end of the tree";
  std::string served = package;
  testing_support::HttpsServer server;
  fs::path folder = home.path() / "cache" / "norva" / "updates";

  DownloadFixture() {
    // The handler reads `served` when a request comes in, so a test can change the answer while
    // the server runs.
    server.routes().Get("/p.tar.gz", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(served, "application/gzip");
    });
    server.start();
  }

  UpdatePackage offer() {
    return UpdatePackage{"1.1.0", server.url("/p.tar.gz"), signer.sign(package), std::nullopt};
  }
};

TEST(UpdateDownload, StreamsTheSignedPackageIntoAPrivateFolderWithProgress) {
  DownloadFixture f;
  TrustOnly trust(f.server.cert());
  // Starts at 1 while `summed` starts at 0, so an end reported without a start or a piece would
  // not pass as complete.
  std::uint64_t announced = 1;
  std::uint64_t summed = 0;
  int chunks = 0;
  bool finished = false;
  DownloadEvents events{[&](std::uint64_t length) { announced = length; },
                        [&](std::size_t length) {
                          summed += length;
                          ++chunks;
                        },
                        [&] { finished = summed == announced; }};
  auto file = download_verified(f.offer(), f.folder, f.signer.public_key_base64(), events);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(testing_support::read_text(*file), f.package);
  EXPECT_EQ(announced, f.package.size());
  EXPECT_GT(chunks, 1);
  EXPECT_TRUE(finished) << "the end comes after every piece";
  EXPECT_EQ(file->parent_path(), f.folder);
  EXPECT_EQ(mode_of(f.folder), 0700u);
  // The file keeps the owner-only mode it was created with.
  EXPECT_EQ(mode_of(*file), 0600u);
}

TEST(UpdateDownload, RefusesATamperedPackageAWrongSizeOrAnotherKeyAndKeepsNothing) {
  DownloadFixture f;
  TrustOnly trust(f.server.cert());
  MinisignSigner stranger;
  // Each case breaks one thing. "tampered" replaces the byte at index 100 and keeps the length, so
  // only the signature can catch it; "size differs" serves the genuine package but announces one
  // byte more.
  struct Case {
    const char* why;
    std::string served;
    std::optional<std::uint64_t> size;
    std::string key;
    std::string expected;
  } cases[] = {
      {"tampered", f.package.substr(0, 100) + "X" + f.package.substr(101), std::nullopt,
       f.signer.public_key_base64(),
       "The update's signature does not match the downloaded package."},
      {"cut short", f.package.substr(0, 1000), std::nullopt, f.signer.public_key_base64(),
       "The update's signature does not match the downloaded package."},
      {"size differs", f.package, f.package.size() + 1, f.signer.public_key_base64(),
       "The downloaded update is " + std::to_string(f.package.size()) +
           " bytes; the manifest announced " + std::to_string(f.package.size() + 1) + "."},
      {"another key", f.package, std::nullopt, stranger.public_key_base64(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    f.served = c.served;
    // offer() signs the untouched package, whatever is being served.
    UpdatePackage offer = f.offer();
    offer.size = c.size;
    bool finished = false;
    // The first two callbacks are empty, which download_verified allows: it tests each one before
    // calling it.
    DownloadEvents events{nullptr, nullptr, [&] { finished = true; }};
    auto file = download_verified(offer, f.folder, c.key, events);
    ASSERT_FALSE(file);
    // The case with another key leaves `expected` empty and is matched on part of the message
    // only.
    if (!c.expected.empty()) {
      EXPECT_EQ(file.error(), c.expected);
    } else {
      EXPECT_NE(file.error().find("The update was signed with key"), std::string::npos)
          << file.error();
    }
    EXPECT_FALSE(finished);
    EXPECT_TRUE(fs::is_empty(f.folder) || !fs::exists(f.folder));
  }

  // A 404 never starts the download, so its body is dropped and the message names the status.
  UpdatePackage missing = f.offer();
  missing.url = f.server.url("/none.tar.gz");
  auto not_found = download_verified(missing, f.folder, f.signer.public_key_base64(), {});
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error(),
            "The update could not be downloaded: the server answered with status 404.");
  // A signature that cannot be read is refused before the folder or a file is touched.
  UpdatePackage garbled = f.offer();
  garbled.signature = "not a signature";
  auto unsigned_package = download_verified(garbled, f.folder, f.signer.public_key_base64(), {});
  ASSERT_FALSE(unsigned_package);
  EXPECT_EQ(unsigned_package.error(), "The update's signature is not a minisign signature.");
  EXPECT_TRUE(fs::is_empty(f.folder));
}

// The same download as the successful one but without TrustOnly, so the certificate alone makes it
// fail.
TEST(UpdateDownload, AServerWithAnUntrustedCertificateGetsNoHearing) {
  DownloadFixture f;
  auto file = download_verified(f.offer(), f.folder, f.signer.public_key_base64(), {});
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error(),
            "The update could not be downloaded: the server's certificate is not trusted.");
}

}  // namespace
}  // namespace update
