/*
 * Drives a Link against real child processes and checks what a caller can observe: the endpoint,
 * the child's pid, the restart count, standard error and the log. Most link tests build a
 * ScriptedServer, which writes a shell script into a temporary folder and gives the link a
 * resolver that runs it with /bin/sh; the script leaves files behind that the test reads back. The
 * tests follow the child from its ready line through crashes and back-off to shutdown, first with
 * a blocking start and then with one in the background. Conditions reached on another thread are
 * polled with eventually, while fixed sleeps are used to show that nothing more happens. The last
 * tests need no child: they check the environment, timing and server search functions on values
 * passed in.
 */
#include "tovak/link.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

#include "testing/eventually.h"
#include "testing/processes.h"
#include "testing/temp_home.h"
#include "tovak/call.h"

namespace tovak {
namespace {

using namespace std::chrono_literals;
using testing_support::eventually;
using testing_support::process_alive;
using testing_support::read_text;
using testing_support::write_text;

// Short enough for real waits, yet far enough apart to tell one from another. With a 10 ms unit
// the twelve back-offs last 1+2+...+11+11 = 77 units, or 770 ms in all. Tests that must separate
// two of these waits override the one concerned.
Timing fast_timing() {
  Timing timing;
  timing.watch_interval = 30ms;
  timing.backoff_unit = 10ms;
  timing.ready_wait = 2000ms;
  timing.stop_grace = 1000ms;
  return timing;
}

// A brain server played by a shell script, so each test can script exactly what the child does.
struct ScriptedServer {
  // Declared first because the paths below are initialised from it. Members are destroyed in
  // reverse order, so the folder outlasts the fixture's hold on the link.
  testing_support::TempHome home;
  std::filesystem::path dir = home.path();
  // Only named here, not created: the permission check in CopiesErrorOutputLineByLine looks at the
  // folder as the link made it.
  std::filesystem::path data = home.path() / "data" / ".norva";
  std::filesystem::path script = home.path() / "server.sh";
  std::shared_ptr<Link> link;

  // Puts a line setting D to the temporary folder in front of the body, so that scripts can write
  // to "$D/...". The path stands in single quotes and so must not contain one itself.
  explicit ScriptedServer(const std::string& body, Timing timing = fast_timing()) {
    write_text(script, "D='" + dir.string() + "'\n" + body);
    Link::Options options;
    options.timing = timing;
    // Both callbacks hold this and read the members when called, so the fixture must stay where it
    // was built for as long as the link may start a child.
    options.resolve = [this](const Environment&) {
      return ServerPaths{"/bin/sh", script.string()};
    };
    options.data_dir = [this] { return data; };
    link = Link::create(std::move(options));
  }
  // Runs before any member is destroyed, so the child is ended while its folder still exists.
  // Tests that shut the link down themselves come through here a second time, so a repeated
  // shutdown has to be harmless.
  ~ScriptedServer() { link->shutdown(); }

  std::filesystem::path log() const { return data / "tovak.log"; }
  // Splits at line feeds; a last line without one still counts, and empty text gives no lines.
  std::vector<std::string> lines(const std::filesystem::path& path) const {
    std::vector<std::string> out;
    std::istringstream in(read_text(path));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// The lines ahead of the good one must be passed over: 70000 does not fit a 16-bit port, and the
// bare 4312 has no token. The accepted line shows what is tolerated: leading and repeated spaces,
// a plus sign, extra words and a carriage return. The later line with port 1 must not replace the
// endpoint already taken.
TEST(TovakLink, ReadsTheReadyLineAfterOtherOutputAndKeepsTheChildWatched) {
  ScriptedServer server(
      "echo 'starting up'\n"
      "echo 'NORVA_TOVAK_READY 70000 nope'\n"
      "echo 'NORVA_TOVAK_READY 4312'\n"
      "printf '  NORVA_TOVAK_READY   +4312   abc  extra words \\r\\n'\n"
      "echo 'NORVA_TOVAK_READY 1 later'\n"
      "exec sleep 30\n");
  EXPECT_FALSE(server.link->is_up());
  server.link->start("1.0.0");
  ASSERT_TRUE(server.link->is_up());
  auto endpoint = server.link->endpoint();
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(endpoint->port, 4312);
  EXPECT_EQ(endpoint->token, "abc");
  auto pid = server.link->child_pid();
  ASSERT_TRUE(pid);
  EXPECT_TRUE(process_alive(*pid));
  EXPECT_EQ(::getpgid(*pid), *pid) << "the server leads a process group of its own";

  server.link->shutdown();
  EXPECT_FALSE(process_alive(*pid));
  EXPECT_FALSE(server.link->child_pid());
  // The token stays: callers find out through a refused connection.
  EXPECT_TRUE(server.link->is_up());
}

TEST(TovakLink, TheWaitForTheReadyLineIsBoundedAndSaysWhyItEnded) {
  // Ending on its own takes a few milliseconds, the bound two seconds, the silent child thirty:
  // each time limit below sits far from the two it separates.
  struct Case {
    std::string name;
    std::string body;
    // Also picks the bound: 30 s when the wait should end by itself, 2 s when the bound should end
    // it.
    bool returns_before_bound;  // the wait ends on its own, not at the bound
    std::string reason;
  };
  // Common to all the cases, since in each the child is still alive when the wait is given up.
  const std::string unreachable = "; it keeps running, unreachable";
  // The last case differs from the ready line at the end of output tested further down: here the
  // stream stays open, so text without a line end may still grow and cannot be accepted. Byte 377
  // octal can occur nowhere in UTF-8, so that case ends at its first line, although a good ready
  // line follows.
  const Case cases[] = {
      {"silent child", "exec sleep 30\n", false,
       "the brain server printed no ready line within 2 s" + unreachable},
      {"ready line too late", "sleep 5; echo 'NORVA_TOVAK_READY 5 late'; exec sleep 30\n", false,
       "the brain server printed no ready line within 2 s" + unreachable},
      {"line that is not UTF-8",
       "printf 'x\\377\\n'; echo 'NORVA_TOVAK_READY 5 tok'; exec sleep 30\n", true,
       "the brain server wrote a line that is not UTF-8 before its ready line" + unreachable},
      {"output closed", "exec >&-; exec sleep 30\n", true,
       "the brain server closed its output without a ready line" + unreachable},
      {"partial line, then silence", "printf 'NORVA_TOVAK_READY 5 tok'; exec sleep 30\n", false,
       "the brain server printed no ready line within 2 s" + unreachable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Timing timing = fast_timing();
    // A wait that ends on its own is given a bound far beyond it, so that a busy machine never
    // mistakes one for the other.
    timing.ready_wait = c.returns_before_bound ? 30s : 2000ms;
    ScriptedServer server(c.body, timing);
    // Capturing covers the start alone, so the text can be compared whole and a second message
    // would fail the test.
    testing::internal::CaptureStderr();
    auto begin = std::chrono::steady_clock::now();
    server.link->start("");
    auto took = std::chrono::steady_clock::now() - begin;
    std::string stderr_text = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(server.link->is_up());
    if (c.returns_before_bound) {
      EXPECT_LT(took, 10s);
    } else {
      EXPECT_GE(took, 2000ms);
      EXPECT_LT(took, 15s);
    }
    EXPECT_EQ(stderr_text, "norva: " + c.reason + " (log: " + server.log().string() + ")\n");
    EXPECT_EQ(read_text(server.log()), "[tovak] " + c.reason + "\n");
    // Neither killed nor restarted for it: the child runs on, watched.
    auto pid = server.link->child_pid();
    ASSERT_TRUE(pid);
    // Three watchdog periods of 30 ms fit in this pause, enough for a mistaken restart to show in
    // the count.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(process_alive(*pid));
    EXPECT_EQ(server.link->restarts(), 0u);
    EXPECT_FALSE(server.link->is_up());
  }
}

// One child exits with a status, the other kills itself with SIGKILL; the message must tell the
// two apart. Start returns with the reason at once, while the restart is left to the watchdog,
// which at 100 s between polls does not get to it here.
TEST(TovakLink, AnExitBeforeTheReadyLineIsReportedAndRestarted) {
  struct Case {
    std::string body;
    std::string how;
  };
  const Case cases[] = {
      {"echo 'node: cannot find module' >&2\nexit 3\n", "exited with status 3"},
      {"kill -9 $$\n", "was killed by signal 9 (Killed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Timing timing = fast_timing();
    timing.watch_interval = 100s;  // the restart is not what this case looks at
    ScriptedServer server(c.body, timing);
    testing::internal::CaptureStderr();
    server.link->start("");
    std::string stderr_text = testing::internal::GetCapturedStderr();
    std::string reason = "the brain server " + c.how + " before its ready line";
    EXPECT_EQ(stderr_text, "norva: " + reason + " (log: " + server.log().string() + ")\n");
    // Searched for rather than compared whole, because in the first case the log also receives the
    // child's own error line, and the order of the two is not fixed.
    EXPECT_TRUE(eventually([&] {
      return read_text(server.log()).find("[tovak] " + reason + "\n") != std::string::npos;
    }));
    EXPECT_FALSE(server.link->is_up());
    // Looked at, not reaped: the watchdog still owns the exit.
    auto pid = server.link->child_pid();
    ASSERT_TRUE(pid);
    // Zeroed because waitid with WNOHANG also answers 0 when no child has ended; a si_pid equal to
    // the child's is what proves that an exit is waiting. WNOWAIT leaves that exit in place for
    // the watchdog, and a child already reaped would make the call fail.
    siginfo_t info{};
    EXPECT_EQ(::waitid(P_PID, static_cast<id_t>(*pid), &info, WEXITED | WNOHANG | WNOWAIT), 0);
    EXPECT_EQ(info.si_pid, *pid);
  }
}

// Closing the output settles that the unfinished text is complete, so it is read as a last line.
// The child lives on, which shows that the end of the stream is enough and no exit is needed.
TEST(TovakLink, AReadyLineAtTheEndOfOutputWithoutItsLineEndCounts) {
  ScriptedServer server("printf 'NORVA_TOVAK_READY 7 tok'; exec >&-; exec sleep 30\n");
  server.link->start("");
  ASSERT_TRUE(server.link->is_up());
  EXPECT_EQ(server.link->endpoint()->port, 7);
}

TEST(TovakLink, ACrashIsSeenRestartedAndLoggedWithTheVersionKept) {
  // Each start appends a line and then counts them, so the script knows which start it is: the
  // first answers port 1001 with token1, the second 1002 with token2. The first one's 0.2 s of
  // life leaves time to look at token1 before the crash.
  ScriptedServer server(
      "echo \"$NORVA_APP_VERSION|$NORVA_HOME\" >> \"$D/starts\"\n"
      "n=$(wc -l < \"$D/starts\")\n"
      "echo \"NORVA_TOVAK_READY $((1000 + n)) token$n\"\n"
      "if [ \"$n\" = 1 ]; then sleep 0.2; exit 1; fi\n"
      "exec sleep 30\n");
  server.link->start("1.0.0");
  ASSERT_EQ(server.link->endpoint()->token, "token1");
  // Both conditions are needed: the count rises when the exit is seen, before the back-off and
  // before the new ready line has brought a token.
  ASSERT_TRUE(eventually([&] { return server.link->restarts() == 1 && server.link->is_up(); }));
  EXPECT_EQ(server.link->endpoint()->token, "token2");
  EXPECT_EQ(server.link->endpoint()->port, 1002);
  // The watchdog thread that restarted the server has ended by now; the server it started must
  // not end with it.
  ASSERT_TRUE(eventually([&] { return server.link->child_pid().has_value(); }));
  pid_t restarted = *server.link->child_pid();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(process_alive(restarted));
  EXPECT_EQ(server.link->restarts(), 1u);
  auto starts = server.lines(server.dir / "starts");
  ASSERT_EQ(starts.size(), 2u);
  // The version was given to the first start alone, so finding it on the second line shows that
  // the link kept it for the restart.
  for (const auto& line : starts) EXPECT_EQ(line, "1.0.0|" + server.data.string());
  EXPECT_EQ(read_text(server.log()), "[tovak] tovak exited unexpectedly (restart 1 of 12)\n");
}

TEST(TovakLink, ThirteenCrashesGiveTwelveRestartsWithGrowingWaits) {
  ScriptedServer server(
      "date +%s%N >> \"$D/starts\"\n"
      "echo 'NORVA_TOVAK_READY 9 t'\n"
      "exit 1\n");
  server.link->start("");
  // The count goes one past the limit: the thirteenth exit is counted but leads to no start.
  // Thirteen starts are therefore the first one plus twelve restarts.
  ASSERT_TRUE(eventually([&] { return server.link->restarts() == 13; }, 30s));
  std::this_thread::sleep_for(300ms);  // ten watchdog periods: nothing more may happen
  EXPECT_EQ(server.link->restarts(), 13u);
  EXPECT_FALSE(server.link->is_up());
  EXPECT_FALSE(server.link->child_pid());

  auto starts = server.lines(server.dir / "starts");
  ASSERT_EQ(starts.size(), 13u);
  for (std::size_t n = 1; n < starts.size(); ++n) {
    // The script writes nanoseconds, so dividing by a million gives milliseconds. Restart 1 must
    // wait at least 10 * (0 + 1) = 10 ms, restart 11 at least 110 ms, and restart 12 again 110 ms
    // because the factor is capped. Only a lower bound is checked, as polling and starting the
    // shell add time of their own.
    auto gap_ms = (std::stoll(starts[n]) - std::stoll(starts[n - 1])) / 1'000'000;
    // Each restart waits its back-off of (min(n, 10) + 1) units after the exit was seen.
    EXPECT_GE(gap_ms, 10 * (std::min<long long>(n - 1, 10) + 1)) << "restart " << n;
  }
  // The list stops at twelve although the count reaches 13: the last exit brings no restart and
  // writes no line. Comparing the whole log also proves that nothing else was written.
  std::vector<std::string> expected;
  for (int n = 1; n <= 12; ++n) {
    expected.push_back("[tovak] tovak exited unexpectedly (restart " + std::to_string(n) +
                       " of 12)");
  }
  EXPECT_EQ(server.lines(server.log()), expected);
}

// The background sleep belongs to the shell's process group but is no child of the link, so ending
// the shell alone would leave it running for its thirty seconds.
TEST(TovakLink, ShutdownKillsTheWholeProcessGroupAndStopsTheWatchdog) {
  Timing timing = fast_timing();
  timing.watch_interval = 300ms;
  ScriptedServer server(
      "sleep 30 &\n"
      "echo $! > \"$D/grandchild\"\n"
      "echo start >> \"$D/starts\"\n"
      "echo 'NORVA_TOVAK_READY 9 t'\n"
      "wait\n",
      timing);
  server.link->start("");
  ASSERT_TRUE(server.link->is_up());
  // The script writes this file before its ready line, so it is complete once start has returned
  // with the link up.
  pid_t grandchild = std::stoi(read_text(server.dir / "grandchild"));
  EXPECT_TRUE(process_alive(grandchild));
  server.link->shutdown();
  // Polled because the link can wait only for its own child, not for a process that the child
  // started.
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }, 2s));
  // Longer than two watchdog periods of 300 ms, so a watchdog still at work would have counted the
  // exit by now.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(server.link->restarts(), 0u);
  EXPECT_EQ(server.lines(server.dir / "starts").size(), 1u);
  // Passes when the log is missing or empty: an exit that was asked for is not reported as
  // unexpected.
  EXPECT_FALSE(std::filesystem::exists(server.log()) && !read_text(server.log()).empty());
}

TEST(TovakLink, ShutdownAsksTheServerToEndAndKillsItOnlyAfterTheGrace) {
  struct Case {
    const char* name;
    const char* on_term;  // what the server does when asked to end
    bool writes_out;
    // Limits on how long shutdown takes, set around the one-second grace: under 900 ms means that
    // it did not wait the grace out, 1000 ms or more that it did.
    std::chrono::milliseconds at_least;
    std::chrono::milliseconds below;
  };
  const std::vector<Case> cases = {
      {"ends once it has written out", "echo flushed > \"$D/flushed\"; exit 0", true, 0ms, 900ms},
      {"ignores the request", "", false, 1000ms, 3000ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty trap makes the shell ignore SIGTERM. With a command in it, the shell runs the trap
    // once the current foreground command has ended, so the loop sleeps in steps of 50 ms; one
    // long sleep would hold the trap back beyond the grace.
    ScriptedServer server(std::string("trap '") + c.on_term +
                          "' TERM\n"
                          "echo $$ > \"$D/pid\"\n"
                          "echo 'NORVA_TOVAK_READY 9 t'\n"
                          "while :; do sleep 0.05; done\n");
    server.link->start("");
    ASSERT_TRUE(server.link->is_up());
    pid_t pid = std::stoi(read_text(server.dir / "pid"));
    auto begin = std::chrono::steady_clock::now();
    server.link->shutdown();
    auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    EXPECT_EQ(std::filesystem::exists(server.dir / "flushed"), c.writes_out);
    EXPECT_FALSE(process_alive(pid));
    EXPECT_FALSE(server.link->child_pid());
  }
}

TEST(TovakLink, ShutdownDuringTheBackOffStartsNothingMore) {
  Timing timing = fast_timing();
  // Makes the first back-off one unit of 400 ms, long enough for shutdown to fall inside it. The
  // 700 ms pause below then outlasts what was left of it, so a start that was still coming would
  // have added a second line.
  timing.backoff_unit = 400ms;
  ScriptedServer server("echo start >> \"$D/starts\"\necho 'NORVA_TOVAK_READY 9 t'\nexit 1\n",
                        timing);
  server.link->start("");
  // The count rises before the back-off is slept, so a value of 1 means that the wait is under way
  // or about to begin.
  ASSERT_TRUE(eventually([&] { return server.link->restarts() == 1; }));
  server.link->shutdown();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(server.lines(server.dir / "starts").size(), 1u);
}

TEST(TovakLink, ShutdownDuringTheReadyWaitEndsTheStartAndTheChild) {
  Timing timing = fast_timing();
  timing.ready_wait = 60s;
  ScriptedServer server("echo $$ > \"$D/pid\"\nexec sleep 90\n", timing);
  auto begin = std::chrono::steady_clock::now();
  // Needs a thread of its own, because start blocks until the ready line, the bound or a shutdown.
  std::thread starter([&] { server.link->start(""); });
  // The shell creates the file before echo writes to it, so existing is not enough: an empty text
  // would make stoi throw. The exec that follows keeps the same pid, so the number read stays that
  // of the running child.
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(server.dir / "pid") && !read_text(server.dir / "pid").empty();
  }));
  pid_t pid = std::stoi(read_text(server.dir / "pid"));
  server.link->shutdown();
  starter.join();
  // Ended by the shutdown, not by the sixty-second wait.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  EXPECT_FALSE(process_alive(pid));
  EXPECT_FALSE(server.link->child_pid());
  EXPECT_FALSE(server.link->is_up());
}

// A server that prints its ready line only once the test opens the gate, so that "still
// starting" lasts exactly as long as the test needs it to, whatever the machine's load.
constexpr std::string_view kGatedServer =
    "while [ ! -e \"$D/gate\" ]; do sleep 0.01; done\n"
    "echo 'NORVA_TOVAK_READY 1 tok'\n"
    "exec sleep 30\n";

TEST(TovakLink, ABackgroundStartReturnsAtOnceAndCallsWaitForItsReadyLine) {
  Timing timing = fast_timing();
  timing.ready_wait = 60s;
  ScriptedServer server(std::string(kGatedServer), timing);
  server.link->start_in_background("1.0.0");
  // Returned with the server still starting: nothing it asks for has come yet.
  EXPECT_FALSE(server.link->is_up());

  // The future returned by std::async blocks in its destructor until its task has ended. Both are
  // declared after the server, so they are destroyed first and the tasks never use a server that
  // is gone.
  auto waited = std::async(std::launch::async, [&] {
    server.link->await_start();
    return server.link->is_up();
  });
  // Nothing on port 1 answers: a call that waited for the start fails to connect, where one that
  // did not would answer that the server is not running.
  auto call = std::async(std::launch::async, [&] {
    return server.link->call_timeout("status", norva::Json::object(), 5);
  });
  // The gate is shut, so neither can have finished, however long this looks.
  EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout);
  // Needs no wait of its own, since the 100 ms spent on the other future have passed for this call
  // as well.
  EXPECT_EQ(call.wait_for(0ms), std::future_status::timeout);

  write_text(server.dir / "gate", "");
  ASSERT_EQ(waited.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(waited.get());
  ASSERT_EQ(call.wait_for(20s), std::future_status::ready);
  auto reply = call.get();
  ASSERT_FALSE(reply);
  // Port 1 in the expected address comes from the gated ready line, so the error also shows that
  // the call used the endpoint the start had just stored.
  EXPECT_EQ(reply.error(), sending_error(operation_url(1, "status")));
  EXPECT_TRUE(server.link->child_pid());
}

TEST(TovakLink, ABackgroundStartThatEndsWithoutAServerReleasesItsCallers) {
  // Each ends in milliseconds; the ready wait is a minute, so a caller released by the bound
  // rather than by the start's end would take far longer than the limit below.
  struct Case {
    std::string name;
    std::string body;  // empty: no server found
  };
  const Case cases[] = {
      {"output closed", "exec >&-; exec sleep 30\n"},
      {"exit before the ready line", "exit 3\n"},
      {"no server found", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Timing timing = fast_timing();
    timing.ready_wait = 60s;
    timing.watch_interval = 60s;  // no restart while the test looks
    ScriptedServer server(c.body, timing);
    // With no body the fixture's own link is dropped before it was ever started, and one whose
    // search fails takes its place. Storing it in the fixture lets the destructor shut it down
    // like the others.
    if (c.body.empty()) {
      auto link = Link::create({.timing = timing,
                                .resolve = [](const Environment&) -> norva::Result<ServerPaths> {
                                  return norva::error("no brain server found");
                                },
                                .data_dir = [&server] { return server.data; },
                                .client = {}});
      server.link = link;
    }
    testing::internal::CaptureStderr();
    auto begin = std::chrono::steady_clock::now();
    server.link->start_in_background("");
    // Made straight after the background start, so it has to wait inside the call. It then finds
    // no token and answers that nothing is running, which a call that had not waited would say
    // too; the other background test tells those two apart.
    auto reply = server.link->call_timeout("status", norva::Json::object(), 5);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), kNotRunning);
    EXPECT_FALSE(server.link->is_up());
  }
}

// The gate is never opened, so only the shutdown can end the start. The script writes its pid
// before it begins to wait, and the shell itself is the process that has to go.
TEST(TovakLink, ShutdownDuringABackgroundStartEndsItAndReleasesItsCallers) {
  Timing timing = fast_timing();
  timing.ready_wait = 60s;
  ScriptedServer server("echo $$ > \"$D/pid\"\n" + std::string(kGatedServer), timing);
  auto begin = std::chrono::steady_clock::now();
  server.link->start_in_background("");
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(server.dir / "pid") && !read_text(server.dir / "pid").empty();
  }));
  pid_t pid = std::stoi(read_text(server.dir / "pid"));
  server.link->shutdown();
  server.link->await_start();
  // Released by the shutdown, not by the minute-long wait.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
  EXPECT_TRUE(eventually([&] { return !process_alive(pid); }));
  EXPECT_FALSE(server.link->is_up());
  EXPECT_FALSE(server.link->child_pid());
}

TEST(TovakLink, CopiesErrorOutputLineByLine) {
  // Covers the ways a line can end or be damaged: a carriage return is dropped, and a byte that is
  // not UTF-8 becomes the replacement character, EF BF BD in UTF-8.
  ScriptedServer server(
      "printf 'one\\r\\ntwo\\nbad \\377 byte\\n' >&2\n"
      "echo 'NORVA_TOVAK_READY 9 secret-token'\n"
      "printf 'after\\nlast without end' >&2\n"
      "exec sleep 30\n");
  server.link->start("");
  // Waits for the moment when "after" has been copied and the unfinished text has not: a line is
  // held back until its end arrives or the stream closes.
  ASSERT_TRUE(eventually([&] {
    return std::filesystem::exists(server.log()) &&
           read_text(server.log()).find("last without end") == std::string::npos &&
           read_text(server.log()).find("after") != std::string::npos;
  }));
  server.link->shutdown();  // ends the stream: the last line is written with its line end
  ASSERT_TRUE(eventually(
      [&] { return read_text(server.log()).find("last without end\n") != std::string::npos; }));
  // Comparing the whole file also shows that the ready line, and with it the token, does not reach
  // the log.
  EXPECT_EQ(read_text(server.log()), "one\ntwo\nbad \xEF\xBF\xBD byte\nafter\nlast without end\n");
  struct stat info;
  ASSERT_EQ(::stat(server.log().c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permissions: the log is readable and writable
  // by its owner alone, and the folder can be entered by its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(server.data.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(TovakLink, ALogPastTheLimitIsDeletedAtStart) {
  // The two sizes on either side of the limit: exactly 2,000,000 bytes are kept, one byte more and
  // the file is deleted.
  for (std::uintmax_t size : {kLogLimitBytes, kLogLimitBytes + 1}) {
    SCOPED_TRACE(size);
    ScriptedServer server("echo fresh >&2\necho 'NORVA_TOVAK_READY 9 t'\nexec sleep 30\n");
    write_text(server.log(), std::string(size, 'x'));
    server.link->start("");
    server.link->shutdown();
    // The error output is copied on a thread of its own, so the line is polled for even after
    // shutdown.
    ASSERT_TRUE(eventually([&] { return read_text(server.log()).ends_with("fresh\n"); }));
    // The new line "fresh" takes 6 bytes with its line end, so the kept log grows to 2,000,006
    // bytes, while the deleted one begins again and holds just those 6.
    auto expected = size > kLogLimitBytes ? 6 : size + 6;
    EXPECT_EQ(std::filesystem::file_size(server.log()), expected);
  }
}

TEST(TovakLink, NothingStartsWithoutAServerOrWhenSpawningFailsAndTheReasonIsWritten) {
  testing_support::TempHome home;
  auto data = home.path() / ".norva";
  struct Case {
    std::string name;
    norva::Result<ServerPaths> found;
    std::string reason;
  };
  const Case cases[] = {
      {"no server", norva::error("no brain server found: nothing at /x/tovak/server.js"),
       "no brain server found: nothing at /x/tovak/server.js"},
      {"missing runtime", ServerPaths{"/nonexistent/norva-node", "server.js"},
       "could not start the brain server (/nonexistent/norva-node server.js): No such file or "
       "directory"},
      {"empty runtime", ServerPaths{"", "server.js"},
       "could not start the brain server ( server.js): No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a data folder, so its log can be compared whole and the folder must
    // be created even when no child runs.
    std::filesystem::remove_all(data);
    Link::Options options;
    options.timing = fast_timing();
    // Set well above the 5 s limit below, so that a start which wrongly waited for a ready line
    // would be noticed.
    options.timing.ready_wait = 30s;
    options.resolve = [&c](const Environment&) { return c.found; };
    options.data_dir = [data] { return data; };
    auto link = Link::create(options);
    testing::internal::CaptureStderr();
    auto begin = std::chrono::steady_clock::now();
    link->start("1.0.0");
    // Far below the ready-line wait that a start with a child would spend.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "norva: " + c.reason + " (log: " + (data / "tovak.log").string() + ")\n");
    EXPECT_FALSE(link->is_up());
    EXPECT_FALSE(link->child_pid());
    EXPECT_EQ(link->call_timeout("status", norva::Json::object(), 20).error(), "tovak not running");
    // Three watchdog periods: with no child there is no exit to see, so the count must stay at 0.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(link->restarts(), 0u);
    EXPECT_EQ(read_text(data / "tovak.log"), "[tovak] " + c.reason + "\n");
    struct stat info;
    ASSERT_EQ(::stat((data / "tovak.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
}

TEST(TovakLinkEnvironment, TheChildGetsTheDataFolderTheVersionAndTheClientValues) {
  const Environment parent{"PATH=/bin", "NORVA_HOME=/elsewhere",
                           "OLLAMA_HOST=  ", "NORVA_GOOGLE_CLIENT_SECRET=  mine  "};
  auto env = child_environment(parent, "/home/u/.norva", std::string("1.0.98"), {});
  EXPECT_EQ(env_get(env, "NORVA_HOME"), "/home/u/.norva");
  EXPECT_EQ(env_get(env, "NORVA_APP_VERSION"), "1.0.98");
  EXPECT_EQ(env_get(env, "PATH"), "/bin");
  EXPECT_EQ(env_get(env, "OLLAMA_HOST"), "  ");
  EXPECT_EQ(env_get(env, "NORVA_GOOGLE_CLIENT_ID"), std::nullopt);
  EXPECT_EQ(env_get(env, "NORVA_GOOGLE_CLIENT_SECRET"), "  mine  ");
  // Counted because a lookup by name shows a single value and would not reveal the parent's
  // NORVA_HOME left beside the new one.
  EXPECT_EQ(std::count_if(env.begin(), env.end(),
                          [](const std::string& e) { return e.starts_with("NORVA_HOME="); }),
            1);
  EXPECT_EQ(env_get(child_environment(parent, "/d", std::nullopt, {}), "NORVA_APP_VERSION"),
            std::nullopt);

  // The value built in, the one the application inherited, and the one the child should get;
  // nullopt means that there is none.
  struct Case {
    std::optional<std::string> builtin;
    std::optional<std::string> inherited;
    std::optional<std::string> child;
  };
  // An inherited value that is UTF-8 and not blank wins and is passed on untrimmed, so " app "
  // keeps its spaces. Otherwise a built-in value that is not blank replaces it, trimmed: "
  // built-in " with its line feed becomes "built-in". A blank built-in value counts as none and
  // leaves what was inherited as it was, even if that is blank too.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "app", "app"},
      {"   ", std::nullopt, std::nullopt},
      {"   ", " \t", " \t"},
      {"  built-in \n", std::nullopt, "built-in"},
      {"built-in", "", "built-in"},
      {"built-in", "  ", "built-in"},
      {"built-in", "bad\xff", "built-in"},
      {"built-in", " app ", " app "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.builtin.value_or("<none>") + " / " + c.inherited.value_or("<none>"));
    Environment base{"PATH=/bin"};
    // Adds no entry at all for nullopt, while an empty string gives "NAME=" with nothing after it;
    // the cases keep the two apart.
    if (c.inherited) base.push_back("NORVA_GOOGLE_CLIENT_ID=" + *c.inherited);
    BuiltinClient client;
    client.id = c.builtin;
    EXPECT_EQ(
        env_get(child_environment(base, "/d", std::nullopt, client), "NORVA_GOOGLE_CLIENT_ID"),
        c.child);
  }
}

TEST(TovakLinkEnvironment, TestTimingOnlyUnderTheTestSwitch) {
  const Environment overrides{"NORVA_TOVAK_TEST_WATCH_MS=40", "NORVA_TOVAK_TEST_BACKOFF_MS=5",
                              "NORVA_TOVAK_TEST_READY_MS=700"};
  Timing plain = timing_from(overrides);
  EXPECT_EQ(plain.watch_interval, 1500ms);
  EXPECT_EQ(plain.backoff_unit, 500ms);
  EXPECT_EQ(plain.ready_wait, 15000ms);

  Environment testing = overrides;
  // The switch works by being set, not by its value: a path here and 1 further down both turn the
  // overrides on.
  testing.push_back("NORVA_TOVAK_TEST=/tmp/hooks.json");
  Timing fast = timing_from(testing);
  EXPECT_EQ(fast.watch_interval, 40ms);
  EXPECT_EQ(fast.backoff_unit, 5ms);
  EXPECT_EQ(fast.ready_wait, 700ms);

  // A negative number, zero and a number with trailing text are each refused, and the default of
  // that one setting stands.
  Timing junk = timing_from({"NORVA_TOVAK_TEST=1", "NORVA_TOVAK_TEST_WATCH_MS=-4",
                             "NORVA_TOVAK_TEST_BACKOFF_MS=0", "NORVA_TOVAK_TEST_READY_MS=9x"});
  EXPECT_EQ(junk.watch_interval, 1500ms);
  EXPECT_EQ(junk.backoff_unit, 500ms);
  EXPECT_EQ(junk.ready_wait, 15000ms);
}

TEST(TovakResolveServer, PicksTheVariablesOrTheCheckout) {
  testing_support::TempHome home;
  auto checkout = home.path() / "checkout";
  // An empty file will do, as the search looks for the script without running it.
  write_text(checkout / "tovak" / "server.js", "");
  const std::string script = (checkout / "tovak" / "server.js").string();
  auto node = [] { return std::optional<std::string>("/usr/bin/node"); };
  auto no_node = [] { return std::optional<std::string>(); };

  struct Case {
    std::string name;
    Environment env;
    std::filesystem::path checkout;
    bool runtime_found;
    std::optional<ServerPaths> expected;
  };
  // The variables count only as a pair, and then without a look at the disk: a missing script or
  // two empty strings are returned as given. If one is absent or not UTF-8, both are ignored and
  // the checkout decides, which needs its script to exist and a runtime to be found.
  const std::vector<Case> cases{
      {"both set, taken as they stand",
       {"NORVA_TOVAK_NODE=/x/node", "NORVA_TOVAK_ENTRY=/x/missing.js"},
       checkout,
       true,
       ServerPaths{"/x/node", "/x/missing.js"}},
      {"both set but empty",
       {"NORVA_TOVAK_NODE=", "NORVA_TOVAK_ENTRY="},
       checkout,
       true,
       ServerPaths{"", ""}},
      {"only the runtime set",
       {"NORVA_TOVAK_NODE=/x/node"},
       checkout,
       true,
       ServerPaths{"/usr/bin/node", script}},
      {"only the script set",
       {"NORVA_TOVAK_ENTRY=/x/s.js"},
       checkout,
       true,
       ServerPaths{"/usr/bin/node", script}},
      {"runtime not UTF-8",
       {"NORVA_TOVAK_NODE=/x/\xff", "NORVA_TOVAK_ENTRY=/x/s.js"},
       checkout,
       true,
       ServerPaths{"/usr/bin/node", script}},
      {"no checkout", {}, home.path() / "elsewhere", true, std::nullopt},
      {"no runtime on the machine", {}, checkout, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The two lambdas have different types, and the conditional operator needs one type for both
    // branches, so each is wrapped in std::function.
    EXPECT_EQ(resolve_server(c.env, c.checkout,
                             c.runtime_found ? std::function(node) : std::function(no_node)),
              c.expected);
  }
}

TEST(TovakResolveServer, SaysWhereItLookedWhenItFindsNothing) {
  testing_support::TempHome home;
  auto checkout = home.path() / "checkout";
  write_text(checkout / "tovak" / "server.js", "");
  auto node = [] { return std::optional<std::string>("/usr/bin/node"); };
  auto no_node = [] { return std::optional<std::string>(); };
  // Text for the error message alone; the search itself gets its runtime from the function passed
  // beside it.
  const std::string places = "/h/.nvm/versions/node/<version 18 or later>/bin/node, /usr/bin/node";

  // One variable without the other falls through to the checkout, so the message must name both
  // reasons: the incomplete pair and the script path that was tried.
  auto no_script = find_server({"NORVA_TOVAK_ENTRY=/x/s.js"}, home.path() / "gone", node, places);
  ASSERT_FALSE(no_script);
  EXPECT_EQ(no_script.error(),
            "no brain server found: NORVA_TOVAK_NODE and NORVA_TOVAK_ENTRY are not both set, and " +
                (home.path() / "gone" / "tovak" / "server.js").string() + " does not exist");

  // Here the script exists, so the runtime is the one thing lacking and the message lists the
  // places instead of the script.
  auto no_runtime = find_server({}, checkout, no_node, places);
  ASSERT_FALSE(no_runtime);
  EXPECT_EQ(no_runtime.error(),
            "no JavaScript runtime found for the brain server; tried " + places);

  auto found = find_server({}, checkout, node, places);
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (ServerPaths{"/usr/bin/node", (checkout / "tovak" / "server.js").string()}));
}

}  // namespace
}  // namespace tovak
