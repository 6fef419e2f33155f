/*
 * Tests the update check in stages: building the manifest address, judging a manifest against the
 * current version, turning a server answer into a result, and making the request. offered_update
 * gets JSON values directly, while check_for_update gets a fake fetch, so each case picks its own
 * status and body. https_get is called for real, with addresses that must fail. The results of
 * check_for_update fall into three kinds that must stay apart: an error, a null value when there
 * is nothing to offer, and an offer.
 */
#include "update/updater.h"

#include <gtest/gtest.h>

#include "config/app_config.h"

namespace update {
namespace {

// The versions in the tables below are chosen around this one, so changing it means revisiting
// them: 1.0.9 must stay older and 1.0.99 newer.
const config::SemVer kCurrent = *config::SemVer::parse("1.0.98");

// Joins target and arch with a hyphen, the form of the keys under "platforms" in a manifest, so
// the tests can build an entry that matches the machine they run on.
std::string platform() {
  return std::string(config::update_target()) + "-" + std::string(config::update_arch());
}

TEST(Updater, ManifestUrlFillsTargetAndArch) {
  EXPECT_EQ(config::update_manifest_url("darwin", "aarch64"),
            "https://download.norva.app/updater/darwin-aarch64.json");
  // The target is spelled out as linux while the arch is left to the build, so this expectation
  // holds only where update_target() gives "linux".
  EXPECT_EQ(
      config::update_manifest_url(config::update_target(), config::update_arch()),
      "https://download.norva.app/updater/linux-" + std::string(config::update_arch()) + ".json");
}

TEST(Updater, OffersOnlyANewerVersionWithADownloadForThisPlatform) {
  norva::Json manifest = {
      {"version", "1.1.0"},
      {"notes", "Fixes."},
      {"pub_date", "2026-12-01T00:00:00Z"},
      {"platforms",
       {{platform(), {{"url", "https://download.norva.app/n.tar.gz"}, {"signature", "sig"}}}}}};
  auto offer = offered_update(manifest, kCurrent, platform());
  // Stops the test here when there is no offer, because the lines below dereference it.
  ASSERT_TRUE(offer);
  EXPECT_EQ((*offer)["version"], "1.1.0");
  EXPECT_EQ((*offer)["currentVersion"], "1.0.98");
  // The offer uses its own field names: the manifest's "notes" comes back as "body".
  EXPECT_EQ((*offer)["body"], "Fixes.");
  EXPECT_EQ((*offer)["available"], true);

  // Apart from the last entry, which is an array, each manifest has one thing wrong and is
  // otherwise acceptable, so a failure points at a single rule. For example, "no signature" has a
  // newer version and an https address.
  struct Case {
    const char* why;
    norva::Json manifest;
  } refused[] = {
      {"same version", {{"version", "1.0.98"}, {"url", "https://x/y"}, {"signature", "s"}}},
      {"older", {{"version", "1.0.9"}, {"url", "https://x/y"}, {"signature", "s"}}},
      {"pre-release of the current",
       {{"version", "1.0.98-rc.1"}, {"url", "https://x/y"}, {"signature", "s"}}},
      {"no version", {{"url", "https://x/y"}, {"signature", "s"}}},
      {"bad version", {{"version", "1.1"}, {"url", "https://x/y"}, {"signature", "s"}}},
      {"other platform only",
       {{"version", "2.0.0"},
        {"platforms", {{"darwin-aarch64", {{"url", "https://x"}, {"signature", "s"}}}}}}},
      {"no signature", {{"version", "2.0.0"}, {"url", "https://x/y"}}},
      {"plain http", {{"version", "2.0.0"}, {"url", "http://x/y"}, {"signature", "s"}}},
      {"not an object", norva::Json::array()},
  };
  for (const auto& c : refused)
    EXPECT_FALSE(offered_update(c.manifest, kCurrent, platform())) << c.why;

  // The dynamic form and a leading "v".
  auto dynamic = offered_update(
      {{"version", "v1.0.99"}, {"url", "https://x/y"}, {"signature", "s"}}, kCurrent, platform());
  // Here url and signature sit beside the version instead of under "platforms", and the offer
  // reports the version without its "v".
  ASSERT_TRUE(dynamic);
  EXPECT_EQ((*dynamic)["version"], "1.0.99");
}

TEST(Updater, ACheckThatCouldNotBeMadeIsAnErrorNeverUpToDate) {
  // Served with both status 500 and status 200 below: the first must give an error and the second
  // an offer, so a good body cannot make up for a bad status.
  const std::string newer =
      R"({"version":"1.2.0","url":"https://download.norva.app/a","signature":"s"})";
  struct Case {
    std::string name;
    norva::Result<Fetched> fetched;
    std::optional<std::string> error;  // else the offered version, or null for "up to date"
    std::optional<std::string> version;
  };
  // An empty 204 answer means up to date, but "{}" with status 200 is an error. A valid newer
  // version without an entry for this platform is also up to date, not an error.
  const std::vector<Case> cases{
      {"unreachable", norva::error("The update server could not be reached."),
       "The update server could not be reached.", std::nullopt},
      {"not found", Fetched{404, "<html>missing</html>"},
       "The update server answered with HTTP status 404.", std::nullopt},
      {"server error", Fetched{500, newer}, "The update server answered with HTTP status 500.",
       std::nullopt},
      {"a web page", Fetched{200, "<html>"},
       "The update server's answer is not an update manifest.", std::nullopt},
      {"an empty object", Fetched{200, "{}"},
       "The update server's answer is not an update manifest.", std::nullopt},
      {"a version that is no version", Fetched{200, R"({"version":"banana"})"},
       "The update server's answer is not an update manifest.", std::nullopt},
      {"no content", Fetched{204, ""}, std::nullopt, std::nullopt},
      {"the same version",
       Fetched{200, R"({"version":"1.0.98","url":"https://x","signature":"s"})"}, std::nullopt,
       std::nullopt},
      {"newer, but not for this platform",
       Fetched{
           200,
           R"({"version":"9.0.0","platforms":{"elsewhere-x":{"url":"https://x","signature":"s"}}})"},
       std::nullopt, std::nullopt},
      {"newer", Fetched{200, newer}, std::nullopt, "1.2.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string asked;
    // Records the requested address and returns the prepared answer. If it is never called, asked
    // stays empty and the address comparison below fails.
    auto fetch = [&](const std::string& url) {
      asked = url;
      return c.fetched;
    };
    auto checked = check_for_update(kCurrent, fetch);
    EXPECT_EQ(asked, config::update_manifest_url(config::update_target(), config::update_arch()));
    if (c.error) {
      // A failed ASSERT leaves the whole test, so the remaining cases do not run; the trace above
      // names the case that stopped it.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.error);
      continue;
    }
    ASSERT_TRUE(checked) << checked.error();
    if (c.version) {
      EXPECT_EQ((*checked)["version"], *c.version);
    } else {
      // Success with a null value is how "up to date" is told; the dump shows what was offered
      // instead.
      EXPECT_TRUE(checked->is_null()) << checked->dump();
    }
  }
}

TEST(Updater, NetworkFailuresAreToldInOurOwnWords) {
  // Nothing listens on port 1 of this machine; a plain-HTTP address is refused before any
  // connection is made.
  struct Case {
    std::string url;
    std::string error;
  };
  // Both addresses share host, port and path, so the differing messages come from the scheme
  // alone.
  const Case cases[] = {
      {"https://127.0.0.1:1/updater/linux-x86_64.json", "The update server could not be reached."},
      {"http://127.0.0.1:1/updater/linux-x86_64.json",
       "The update server sent the check somewhere it may not go."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto fetched = https_get(c.url);
    ASSERT_FALSE(fetched);
    EXPECT_EQ(fetched.error(), c.error);
  }
}

}  // namespace
}  // namespace update
