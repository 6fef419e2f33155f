/*
 * Drives the Spine commands against a fake window port and a fake shell, and compares the text log
 * of window calls with the expected sequence. The Spine's state, the zone, the port, the shell and
 * the clock are process-wide, so the fixture installs fresh ones before each test and removes them
 * afterwards. Tests empty the log between steps, so an expectation covers only the calls made
 * since. Time stands still unless a test moves it, which makes the reopen guard's limit exact.
 */
#include "spine/spine.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/shell_port.h"
#include "makeroom/zone.h"

namespace spine {
namespace {

using norva::Json;

// Records every window call as one line of text; any operation can be made to fail.
class RecordingPort final : public WindowPort {
 public:
  std::vector<std::string> calls;
  // Only the keys count: exists() asks whether a label is present, and show and hide leave the
  // value as it is.
  std::map<std::string, bool> windows{{"main", true}};
  std::optional<Monitor> main_monitor = Monitor{0, 0, 1440, 900, 1};
  // Both monitors measure 1440 x 900 points, but a rail is 60 pixels wide on the main window's and
  // 120 on this one, so the log shows which was used.
  std::optional<Monitor> primary = Monitor{0, 0, 2880, 1800, 2};
  std::map<std::string, std::string> failures;  // "op label" -> error text

  norva::Result<void> ensure(const WindowSpec& spec) override {
    // Checked before the lookup, so an injected failure also hits a window that already exists.
    if (auto f = fail("ensure " + spec.label)) return *f;
    // A window that exists adds no line, which is why a second spine_set logs no "build".
    if (windows.contains(spec.label)) return {};
    windows[spec.label] = false;
    calls.push_back("build " + spec.label + " \"" + spec.title + "\" " + spec.url +
                    (spec.shadow ? " shadow" : " no-shadow"));
    return {};
  }
  bool exists(std::string_view label) const override {
    return windows.contains(std::string(label));
  }
  norva::Result<void> set_size(std::string_view l, std::int64_t w, std::int64_t h) override {
    return op("size", l, " " + std::to_string(w) + "x" + std::to_string(h));
  }
  norva::Result<void> set_position(std::string_view l, std::int64_t x, std::int64_t y) override {
    return op("move", l, " " + std::to_string(x) + "," + std::to_string(y));
  }
  norva::Result<void> show(std::string_view l) override { return op("show", l); }
  norva::Result<void> hide(std::string_view l) override { return op("hide", l); }
  norva::Result<void> focus(std::string_view l) override { return op("focus", l); }
  norva::Result<void> unminimize(std::string_view l) override { return op("unminimize", l); }
  norva::Result<void> destroy(std::string_view l) override {
    // The call must come before the erase, since op() rejects a label that is gone. The window is
    // then dropped even when a failure was injected.
    auto r = op("destroy", l);
    windows.erase(std::string(l));
    return r;
  }
  std::optional<Monitor> monitor_of(std::string_view l) const override {
    return l == "main" && exists(l) ? main_monitor : std::nullopt;
  }
  std::optional<Monitor> primary_monitor() const override { return primary; }
  void emit_to(std::string_view l, std::string_view event, const Json& payload) override {
    // Existence is not checked here, so an event sent to a rail that was never built still appears
    // in the log.
    calls.push_back("emit " + std::string(l) + " " + std::string(event) + " " +
                    norva::to_json_text(payload));
  }

 private:
  std::optional<norva::Error> fail(const std::string& key) {
    auto it = failures.find(key);
    if (it == failures.end()) return std::nullopt;
    // The attempt is logged with a "failed" prefix, so tests can see that a step was tried and
    // what ran after it.
    calls.push_back("failed " + key);
    return norva::error(it->second);
  }
  norva::Result<void> op(const std::string& name, std::string_view label,
                         const std::string& extra = "") {
    const std::string key = name + " " + std::string(label);
    // An injected failure takes precedence over a missing window, and only the failure is logged.
    // A call on a missing window returns its error without a line.
    if (auto f = fail(key)) return *f;
    if (!exists(label)) return norva::error("window not found");
    calls.push_back(key + extra);
    return {};
  }
};

class RecordingShell final : public norva::ShellPort {
 public:
  // Kept apart from the port's calls, so the order between a shell event and a window call is not
  // recorded.
  std::vector<std::string> events;
  void emit(std::string_view event, const Json& payload) override {
    events.push_back(std::string(event) + " " + norva::to_json_text(payload));
  }
  bool window_exists(std::string_view) const override { return false; }
};

class SpineTest : public ::testing::Test {
 protected:
  // Some tests call this again midway to start over with an empty log, no injected failures, no
  // zone and default state. It does not rewind the clock.
  void SetUp() override {
    reset_state_for_testing();
    makeroom::set_zone(std::nullopt);
    port = std::make_shared<RecordingPort>();
    set_window_port(port);
    shell = std::make_shared<RecordingShell>();
    norva::set_shell(shell);
    set_clock_for_testing([this] { return now; });
  }
  void TearDown() override {
    set_window_port(nullptr);
    norva::set_shell(nullptr);
    // The installed clock captures this fixture by pointer, so it has to be removed before the
    // fixture is destroyed.
    set_clock_for_testing(nullptr);
    makeroom::set_zone(std::nullopt);
    reset_state_for_testing();
  }
  // Returns the log and leaves it empty, so calling it without using the result discards the
  // setup's calls.
  std::vector<std::string> take_calls() { return std::exchange(port->calls, {}); }

  std::shared_ptr<RecordingPort> port;
  std::shared_ptr<RecordingShell> shell;
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
};

using Calls = std::vector<std::string>;

TEST_F(SpineTest, SpineSetOnBuildsPlacesAndShowsTheRailOnTheMainWindowsMonitor) {
  // The default height of 30 is used, and the rail's x is 1440 - 60 = 1380.
  ASSERT_TRUE(spine_set(true, "right"));
  EXPECT_EQ(take_calls(),
            (Calls{"build spine \"Norva Spine\" index.html no-shadow", "size spine 60x30",
                   "move spine 1380,0", "show spine", "emit spine spine:edge \"right\""}));
  auto zone = makeroom::zone();
  ASSERT_TRUE(zone);
  EXPECT_EQ(*zone, (makeroom::Zone{1380, 0, 60, 30, 0, 0, 1440, 900, true, 1}));
  EXPECT_EQ(spine_current(), (Json{{"bot", nullptr}, {"edge", "right"}}));

  // On an existing rail the same call re-places and re-shows it and hides the card.
  ASSERT_TRUE(spine_fly(std::nullopt, 0));
  take_calls();
  ASSERT_TRUE(spine_set(true, std::nullopt));
  EXPECT_EQ(take_calls(),
            (Calls{"size spine 60x30", "move spine 0,0", "show spine", "hide spine-fly",
                   "emit spine spine:fly-open false", "emit spine spine:edge \"left\""}));
}

TEST_F(SpineTest, OnlyTheExactTextRightPutsTheRailOnTheRight) {
  for (std::optional<std::string> edge :
       {std::optional<std::string>("Right"), std::optional<std::string>(""),
        std::optional<std::string>(), std::optional<std::string>("left")}) {
    ASSERT_TRUE(spine_set(true, edge));
    EXPECT_EQ(spine_current()["edge"], "left") << edge.value_or("null");
    EXPECT_FALSE(makeroom::zone()->right);
  }
}

TEST_F(SpineTest, WithoutTheMainWindowThePrimaryDisplayIsUsed) {
  port->windows.erase("main");
  ASSERT_TRUE(spine_set(true, "right"));
  // 2880x1800 at scale 2: 120 pixels wide at 2880 - 120.
  EXPECT_EQ(take_calls()[1], "size spine 120x60");
  // 2880 / 2 - 60 = 1380, the same value as on the main window's monitor, so it is the scale below
  // that tells the two apart.
  EXPECT_EQ(makeroom::zone()->rail_x, 1380);
  EXPECT_EQ(makeroom::zone()->scale, 2);
}

TEST_F(SpineTest, FailuresRejectWithTheirTextAndLeaveTheZoneAlone) {
  struct Case {
    const char* name;
    std::function<void(RecordingPort&)> arrange;
    const char* error;
    // The rail is built before the monitor is looked up, so it exists after every failure here
    // except that of the build itself.
    bool rail_built;
  } cases[] = {
      {"no screen",
       [](RecordingPort& p) {
         p.main_monitor.reset();
         p.primary.reset();
       },
       "no screen", true},
      {"build fails", [](RecordingPort& p) { p.failures["ensure spine"] = "cannot build"; },
       "cannot build", false},
      {"resize fails", [](RecordingPort& p) { p.failures["size spine"] = "bad size"; }, "bad size",
       true},
      {"move fails", [](RecordingPort& p) { p.failures["move spine"] = "bad move"; }, "bad move",
       true},
  };
  for (const auto& c : cases) {
    // Each case needs its own port, or the failures injected by the previous one would still
    // apply.
    SetUp();
    c.arrange(*port);
    auto result = spine_set(true, "right");
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_FALSE(makeroom::zone()) << c.name;
    EXPECT_EQ(port->exists("spine"), c.rail_built) << c.name;
    for (const auto& call : port->calls) EXPECT_NE(call, "show spine") << c.name;
  }

  // A failed show happens after the zone is handed over; the rail stays built and hidden.
  SetUp();
  port->failures["show spine"] = "cannot show";
  auto shown = spine_set(true, std::nullopt);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "cannot show");
  EXPECT_TRUE(makeroom::zone());
}

TEST_F(SpineTest, SpineSetOffClearsTheZoneAndDestroysCardThenRail) {
  ASSERT_TRUE(spine_set(false, std::nullopt));
  EXPECT_TRUE(take_calls().empty());

  ASSERT_TRUE(spine_set(true, std::nullopt));
  ASSERT_TRUE(spine_fly("b", 50));
  take_calls();
  ASSERT_TRUE(spine_set(false, std::nullopt));
  // Destroying the card this way sends the rail no "spine:fly-open false", unlike hiding it.
  EXPECT_EQ(take_calls(), (Calls{"destroy spine-fly", "destroy spine"}));
  EXPECT_FALSE(makeroom::zone());
  EXPECT_EQ(spine_current()["bot"], "b");  // the state keeps its values
}

TEST_F(SpineTest, SpineFlyOpensPlacesAndFocusesTheCard) {
  ASSERT_TRUE(spine_set(true, "right"));
  take_calls();
  // On the right the card's x is 1440 - 60 - 8 - 372 = 1000, and its y is 100 - 14 = 86. The bot
  // is sent before the card is shown, and the rail hears of it last.
  ASSERT_TRUE(spine_fly("bot-1", 100));
  EXPECT_EQ(take_calls(),
            (Calls{"build spine-fly \"Norva\" index.html shadow", "size spine-fly 372x420",
                   "move spine-fly 1000,86", "emit spine-fly spine:bot \"bot-1\"", "show spine-fly",
                   "focus spine-fly", "emit spine spine:fly-open true"}));
  EXPECT_EQ(spine_current(), (Json{{"bot", "bot-1"}, {"edge", "right"}}));
}

TEST_F(SpineTest, SpineFlyWithoutABotBuildsTheCardHiddenAndTouchesNoState) {
  ASSERT_TRUE(spine_fly(std::nullopt, 999));
  EXPECT_EQ(take_calls(), (Calls{"build spine-fly \"Norva\" index.html shadow", "hide spine-fly",
                                 "emit spine spine:fly-open false"}));
  // The 999 passed above is dropped, because a call without a bot returns before the state is
  // written.
  EXPECT_EQ(state_snapshot().anchor, 0);
  EXPECT_FALSE(state_snapshot().current);
}

TEST_F(SpineTest, SpineFlyFailuresReject) {
  port->failures["show spine-fly"] = "cannot show card";
  auto shown = spine_fly("b", 10);
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error(), "cannot show card");

  SetUp();
  port->main_monitor.reset();
  port->primary.reset();
  auto placed = spine_fly("b", 10);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "no screen");
  EXPECT_TRUE(port->exists("spine-fly"));  // built even though it could not be placed

  SetUp();
  // The card is built before the bot is checked, so a build failure rejects even a call that only
  // hides the card.
  port->failures["ensure spine-fly"] = "no card";
  auto built = spine_fly(std::nullopt, 0);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "no card");
}

TEST(SpineGuard, HoldsForTheSameBotUnder350Milliseconds) {
  using std::chrono::nanoseconds;
  const Clock::time_point t0 = Clock::time_point{} + std::chrono::hours(1);
  struct Case {
    std::optional<std::string> closed_bot;
    // Nanoseconds let the table test both sides of the limit: 349,999,999 still holds and
    // 350,000,000 does not.
    nanoseconds after;
    const char* bot;
    bool holds;
  } cases[] = {
      {"a", nanoseconds(0), "a", true},
      {"a", nanoseconds(349'999'999), "a", true},
      {"a", nanoseconds(350'000'000), "a", false},
      {"a", nanoseconds(10'000'000), "b", false},
      {"a", nanoseconds(10'000'000), "A", false},
      {std::nullopt, nanoseconds(10'000'000), "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reopen_guard_holds(LastClosed{t0, c.closed_bot}, t0 + c.after, c.bot), c.holds)
        << c.closed_bot.value_or("null") << " " << c.after.count() << " " << c.bot;
  }
}

TEST_F(SpineTest, TheClickThatClosedTheCardDoesNotReopenIt) {
  ASSERT_TRUE(spine_set(true, std::nullopt));
  ASSERT_TRUE(spine_fly("a", 100));
  take_calls();

  // Stands for the first half of a click on the rail: the card loses the focus before the click's
  // own command arrives.
  on_card_focus_lost();
  EXPECT_EQ(take_calls(), (Calls{"hide spine-fly", "emit spine spine:fly-open false"}));
  EXPECT_EQ(state_snapshot().last_closed->bot, "a");
  EXPECT_EQ(state_snapshot().current, "a");

  // 200 ms is inside the 350 ms guard, so the next call for "a" is taken as the closing click.
  now += std::chrono::milliseconds(200);
  ASSERT_TRUE(spine_fly("a", 300));
  EXPECT_TRUE(take_calls().empty());  // the card exists already: nothing is placed, shown or sent
  EXPECT_FALSE(state_snapshot().last_closed);
  EXPECT_EQ(state_snapshot().anchor, 100);

  // The second click opens it.
  ASSERT_TRUE(spine_fly("a", 300));
  // The clock has not moved since the swallowed click. The card opens only because that click used
  // up the record.
  EXPECT_EQ(take_calls().back(), "emit spine spine:fly-open true");
  EXPECT_EQ(state_snapshot().anchor, 300);

  // Another bot within the guard opens at once; the same bot after it opens too.
  on_card_focus_lost();
  // The close recorded "a", so a call for "b" passes the guard although only 10 ms have gone by.
  now += std::chrono::milliseconds(10);
  ASSERT_TRUE(spine_fly("b", 0));
  EXPECT_EQ(state_snapshot().current, "b");
  on_card_focus_lost();
  // Exactly 350 ms lies outside the guard, since the comparison is strict.
  now += std::chrono::milliseconds(350);
  ASSERT_TRUE(spine_fly("b", 0));
  EXPECT_EQ(take_calls().back(), "emit spine spine:fly-open true");
}

TEST_F(SpineTest, HeightReportsMoveWindowsOnlyOnAChangeOfOnePoint) {
  // Without windows the heights are only stored.
  ASSERT_TRUE(spine_rail_size(500));
  ASSERT_TRUE(spine_fly_size(100));
  EXPECT_TRUE(take_calls().empty());
  EXPECT_FALSE(makeroom::zone());

  ASSERT_TRUE(spine_set(true, "right"));
  ASSERT_TRUE(spine_fly("b", 100));
  take_calls();

  // 500.9 - 500 = 0.9 and 100.5 - 100 = 0.5 are both under one point, so neither window is
  // touched.
  ASSERT_TRUE(spine_rail_size(500.9));
  ASSERT_TRUE(spine_fly_size(100.5));
  EXPECT_TRUE(take_calls().empty());

  // The stored height becomes 10, and the placement raises it to the minimum of 30.
  ASSERT_TRUE(spine_rail_size(10));
  EXPECT_EQ(take_calls(), (Calls{"size spine 60x30", "move spine 1380,0"}));
  EXPECT_EQ(makeroom::zone()->rail_h, 30);  // re-placing renews the zone

  // The height is cut to 900 - 16 = 884. The top then has to be 900 - 884 - 8 = 8, whatever the
  // anchor.
  ASSERT_TRUE(spine_fly_size(5000));
  EXPECT_EQ(take_calls(), (Calls{"size spine-fly 372x884", "move spine-fly 1000,8"}));

  // A hidden card is re-placed too; a failure rejects.
  ASSERT_TRUE(spine_fly(std::nullopt, 0));
  take_calls();
  port->failures["size spine-fly"] = "nope";
  auto failed = spine_fly_size(300);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "nope");
  // The resize before it succeeds, so this covers a placement that fails at its second step.
  port->failures["move spine"] = "no move";
  auto rail_failed = spine_rail_size(700);
  ASSERT_FALSE(rail_failed);
  EXPECT_EQ(rail_failed.error(), "no move");
}

TEST_F(SpineTest, SpineCurrentBeforeAnythingElse) {
  EXPECT_EQ(spine_current(), (Json{{"bot", nullptr}, {"edge", "left"}}));
}

TEST_F(SpineTest, SpineOpenMainBringsTheMainWindowForward) {
  ASSERT_TRUE(spine_fly(std::nullopt, 0));
  take_calls();

  // With neither a bot nor a run the window calls still happen, but the shell gets no event.
  EXPECT_EQ(spine_open_main(std::nullopt, std::nullopt), Json(nullptr));
  EXPECT_EQ(take_calls(), (Calls{"hide spine-fly", "emit spine spine:fly-open false",
                                 "unminimize main", "show main", "focus main"}));
  EXPECT_TRUE(shell->events.empty());

  // One argument is enough to send the event; the absent one travels as null rather than being
  // left out.
  spine_open_main("b", std::nullopt);
  spine_open_main(std::nullopt, "run-1");
  EXPECT_EQ(shell->events,
            (std::vector<std::string>{"spine:open {\"bot\":\"b\",\"run\":null}",
                                      "spine:open {\"bot\":null,\"run\":\"run-1\"}"}));

  // Without a main window only the card is hidden; failures of the main window are ignored.
  port->windows.erase("main");
  take_calls();
  shell->events.clear();
  // Both arguments are given, yet no event goes out, because it is sent only when the main window
  // exists.
  spine_open_main("b", "r");
  EXPECT_EQ(take_calls(), (Calls{"hide spine-fly", "emit spine spine:fly-open false"}));
  EXPECT_TRUE(shell->events.empty());
}

TEST_F(SpineTest, CloseAllDestroysCardThenRailAndIgnoresErrors) {
  close_all();
  EXPECT_TRUE(take_calls().empty());
  ASSERT_TRUE(spine_set(true, std::nullopt));
  ASSERT_TRUE(spine_fly(std::nullopt, 0));
  take_calls();
  // The injected error must neither stop the rail from being destroyed nor reach the caller, as
  // close_all returns nothing.
  port->failures["destroy spine-fly"] = "busy";
  close_all();
  EXPECT_EQ(take_calls(), (Calls{"failed destroy spine-fly", "destroy spine"}));
}

}  // namespace
}  // namespace spine
