/*
 * Drives the deep-link code through deliver and handle_open_urls, with a recording shell in place
 * of the real one. A case sends a link, then takes the value from its slot and compares it, and
 * usually the emitted events too, with what is expected. The slots live as long as the process, so
 * the fixture empties them before each test; within a test a take both checks a slot and clears it
 * for the next case.
 */
#include "deeplink/deeplink.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/shell_port.h"

namespace deeplink {
namespace {

using norva::Json;

class RecordingShell final : public norva::ShellPort {
 public:
  void emit(std::string_view event, const Json& payload) override {
    events.push_back({std::string(event), payload});
  }
  bool window_exists(std::string_view label) const override {
    return main_exists && label == "main";
  }

  bool main_exists = true;
  std::vector<std::pair<std::string, Json>> events;
};

class DeepLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_ = std::make_shared<RecordingShell>();
    norva::set_shell(shell_);
    drain();
  }
  void TearDown() override { norva::set_shell(nullptr); }
  static void drain() {
    (void)take_auth_callback_url();
    (void)take_import_code();
    (void)take_invite_code();
    (void)take_openclaw_callback();
  }
  std::shared_ptr<RecordingShell> shell_;
};

TEST_F(DeepLinkTest, ImportAndInviteCodes) {
  // The lengths 64 and 65, 7 and 8, 128 and 129 sit on both sides of the limits. "?code&code=abcd"
  // gives nothing because the first code decides, and "abcd=ef" fails since the value runs on past
  // the second "=". The upper-case scheme is refused here because deliver does not normalise.
  struct Case {
    std::string link;
    std::optional<std::string> import;
    std::optional<std::string> invite;
  } cases[] = {
      {"norva://import?code=abcd", "abcd", {}},
      {"norva://import?code=abc", {}, {}},
      {"norva://import?x=1&code=ab_c-D9#frag", "ab_c-D9", {}},
      {"norva://import?code=abcd&code=efgh", "abcd", {}},
      {"norva://import?code&code=abcd", {}, {}},
      {"norva://importer?code=abcd", {}, {}},
      {"norva://import#code=abcd", {}, {}},
      {"norva://import?code=ab%20cd", {}, {}},
      {"norva://import?code=" + std::string(64, 'a'), std::string(64, 'a'), {}},
      {"norva://import?code=" + std::string(65, 'a'), {}, {}},
      {"norva://import?code=abcd=ef", {}, {}},
      {"  norva://import?code=abcd \n", "abcd", {}},
      {"NORVA://import?code=abcd", {}, {}},
      {"norva://invite?code=" + std::string(7, 'b'), {}, {}},
      {"norva://invite?code=" + std::string(8, 'b'), {}, std::string(8, 'b')},
      {"norva://invite?code=" + std::string(128, 'b'), {}, std::string(128, 'b')},
      {"norva://invite?code=" + std::string(129, 'b'), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    shell_->events.clear();
    deliver(c.link);
    // Both slots are taken for every link, so a code that landed in the wrong one is noticed too.
    EXPECT_EQ(take_import_code(), c.import);
    EXPECT_EQ(take_invite_code(), c.invite);
    std::size_t expected_events = (c.import ? 1 : 0) + (c.invite ? 1 : 0);
    ASSERT_EQ(shell_->events.size(), expected_events);
    if (c.import) {
      EXPECT_EQ(shell_->events[0],
                std::make_pair(std::string("deep-link://import"), Json(*c.import)));
    }
    if (c.invite) {
      EXPECT_EQ(shell_->events[0],
                std::make_pair(std::string("deep-link://invite"), Json(*c.invite)));
    }
  }
}

TEST_F(DeepLinkTest, OpenclawCallbacks) {
  // The order of the two names does not matter, and the last code wins over an earlier one.
  // "?code" without "=" counts as an empty code, too short for the minimum of 4.
  struct Case {
    std::string query;
    std::optional<std::pair<std::string, std::string>> taken;
  } cases[] = {
      {"?state=abcd&code=efgh", std::make_pair("efgh", "abcd")},
      {"?code=aaaa&code=bbbb&state=cccc", std::make_pair("bbbb", "cccc")},
      {"?code=efgh", {}},
      {"?state=abcd", {}},
      {"?code=abc&state=abcd", {}},
      {"?code&state=abcd", {}},
      {"?code=ab.cd&state=abcd", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    shell_->events.clear();
    deliver("norva://openclaw-callback" + c.query);
    auto taken = take_openclaw_callback();
    ASSERT_EQ(taken.has_value(), c.taken.has_value());
    if (!c.taken) {
      EXPECT_TRUE(shell_->events.empty());
      continue;
    }
    EXPECT_EQ(taken->code, c.taken->first);
    EXPECT_EQ(taken->state, c.taken->second);
    ASSERT_EQ(shell_->events.size(), 1u);
    EXPECT_EQ(shell_->events[0].first, "deep-link://openclaw-callback");
    // Compared as text, which also fixes the order of the keys and the absence of blanks.
    EXPECT_EQ(norva::to_json_text(shell_->events[0].second),
              R"({"code":")" + c.taken->first + R"(","state":")" + c.taken->second + R"("})");
  }
}

TEST_F(DeepLinkTest, AuthCallbackIsKeptWholeAndTrimmed) {
  deliver("  norvaai://auth/callback?code=x&state=y#f \t");
  EXPECT_EQ(take_auth_callback_url(), "norvaai://auth/callback?code=x&state=y#f");
  EXPECT_EQ(take_auth_callback_url(), std::nullopt);
  // After the prefix come "x" and "/", neither of which starts a query or a fragment, so both
  // links are refused.
  deliver("norvaai://auth/callbackx?code=1");
  deliver("norvaai://auth/callback/more");
  EXPECT_EQ(take_auth_callback_url(), std::nullopt);
  deliver("norvaai://auth/callback");
  EXPECT_EQ(take_auth_callback_url(), "norvaai://auth/callback");
}

TEST_F(DeepLinkTest, AnOverlongAuthCallbackIsDropped) {
  const std::string head = "norvaai://auth/callback?code=abcd&state=";
  struct Case {
    std::size_t bytes;
    bool kept;
  } cases[] = {
      {kMaxCallbackLinkBytes, true}, {kMaxCallbackLinkBytes + 1, false}, {10 * 1024 * 1024, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    shell_->events.clear();
    // This short link fills the slot and sends the first event. A link of 4096 bytes then replaces
    // it and sends a second; one of 4097 leaves the slot and the event count as they were.
    deliver("norvaai://auth/callback?code=first");
    // The head is 40 bytes, so 4056 letters of padding make exactly 4096.
    std::string link = head + std::string(c.bytes - head.size(), 's');
    handle_open_urls(Json::array({link}));
    EXPECT_EQ(take_auth_callback_url(),
              c.kept ? link : std::string("norvaai://auth/callback?code=first"));
    ASSERT_EQ(shell_->events.size(), c.kept ? 2u : 1u);
    if (c.kept) {
      EXPECT_EQ(shell_->events[1].second, Json(link));
    }
  }
}

TEST_F(DeepLinkTest, ValuesWaitWhenNoWindowListensAndNewerOnesReplaceOlder) {
  shell_->main_exists = false;
  deliver("norva://import?code=first");
  deliver("norva://import?code=second");
  deliver("norva://import?code=no");  // too short: keeps the previous value
  EXPECT_TRUE(shell_->events.empty());
  EXPECT_EQ(take_import_code(), "second");
  EXPECT_EQ(take_import_code(), std::nullopt);
}

TEST_F(DeepLinkTest, OpenUrlEventsAreTakenWholeOrNotAtAll) {
  // The upper-case scheme works on this path, since handle_open_urls normalises each link before
  // delivering it.
  handle_open_urls(Json::array({"NORVA://import?code=abcd", "norva://invite?code=abcdefgh"}));
  EXPECT_EQ(take_import_code(), "abcd");
  EXPECT_EQ(take_invite_code(), "abcdefgh");

  // Every array here opens with a good link, so an empty slot shows that a later bad item held
  // back the earlier one as well. The bare string and the object fail for not being arrays.
  for (const Json& payload :
       {Json("norva://import?code=abcd"), Json::array({"norva://import?code=abcd", 5}),
        Json::array({"norva://import?code=abcd", "no url"}),
        Json::array({"norva://import?code=abcd", "1abc:x"}), Json::object()}) {
    handle_open_urls(payload);
    EXPECT_EQ(take_import_code(), std::nullopt) << payload.dump();
  }
}

}  // namespace
}  // namespace deeplink
