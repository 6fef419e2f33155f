/*
 * Tests the update check without a network. Sample manifests go straight to the function that
 * judges them, and the full check runs with lambdas in place of the HTTPS fetch. The accepted
 * static sample takes its platform key from the running build, so it does not depend on the
 * processor type.
 */
#include "context/updater.h"

#include <gtest/gtest.h>

#include "context/app_config.h"

namespace context {
namespace {

// Dereferenced at once, so this text has to be a valid version. The samples below are chosen
// around it.
const SemVer kCurrent = *SemVer::parse("1.0.98");

std::string platform() { return std::string(update_target()) + "-" + std::string(update_arch()); }

TEST(Updater, ManifestUrlFillsTargetAndArch) {
  EXPECT_EQ(update_manifest_url("darwin", "aarch64"),
            "https://download.norva.app/updater/darwin-aarch64.json");
  // Holds only where update_target() answers "linux"; the architecture is left open.
  EXPECT_EQ(update_manifest_url(update_target(), update_arch()),
            "https://download.norva.app/updater/linux-" + std::string(update_arch()) + ".json");
}

TEST(Updater, OffersOnlyANewerVersionWithADownloadForThisPlatform) {
  norva::Json manifest = {
      {"version", "1.1.0"},
      {"notes", "Fixes."},
      {"pub_date", "2026-12-01T00:00:00Z"},
      {"platforms",
       {{platform(), {{"url", "https://download.norva.app/n.tar.gz"}, {"signature", "sig"}}}}}};
  auto offer = offered_update(manifest, kCurrent, platform());
  ASSERT_TRUE(offer);
  EXPECT_EQ((*offer)["version"], "1.1.0");
  EXPECT_EQ((*offer)["currentVersion"], "1.0.98");
  EXPECT_EQ((*offer)["body"], "Fixes.");
  EXPECT_EQ((*offer)["available"], true);

  // Each manifest fails for the reason named beside it. Version 1.0.9 is older because 9 is less
  // than 98 as a number, and "1.1" is refused for lack of a third number.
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
  ASSERT_TRUE(dynamic);
  // The leading "v" is gone because the answer is printed from the parsed version, not copied from
  // the manifest.
  EXPECT_EQ((*dynamic)["version"], "1.0.99");
}

TEST(Updater, CheckOffersNothingWhenTheEndpointCannotBeReachedOrAnswersJunk) {
  std::string asked;
  auto unreachable = [&](const std::string& url) -> std::optional<std::string> {
    // Recorded to show that the check asks for the address built for this target and architecture.
    asked = url;
    return std::nullopt;
  };
  EXPECT_TRUE(check_for_update(kCurrent, unreachable).is_null());
  EXPECT_EQ(asked, update_manifest_url(update_target(), update_arch()));

  // The fetch succeeds here but the body is not JSON, so the check ends at the parsing step.
  auto junk = [](const std::string&) -> std::optional<std::string> { return "<html>"; };
  EXPECT_TRUE(check_for_update(kCurrent, junk).is_null());

  auto newer = [](const std::string&) -> std::optional<std::string> {
    return R"({"version":"1.2.0","url":"https://download.norva.app/a","signature":"s"})";
  };
  EXPECT_EQ(check_for_update(kCurrent, newer)["version"], "1.2.0");
}

}  // namespace
}  // namespace context
