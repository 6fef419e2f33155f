/*
 * Checks the exact text of a record, the log's modes and rotation, and that one fatal error leaves
 * one record. Plain tests call the formatting and recording functions directly. Tests that install
 * the hook do so inside EXPECT_DEATH, so the handlers and the crash stay in a child process while
 * the parent reads the log it left. Tests that touch the log create a TempHome first, since the
 * log path follows the home folder.
 */
#include "crash/crash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "testing/temp_home.h"

namespace crash {
namespace {

using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;
using testing_support::read_text;
using testing_support::write_text;

// A record with no known place. Built field by field: GCC 12 at -O3 takes the braced form's empty
// place for uninitialised.
Fatal fatal_saying(std::string message) {
  Fatal fatal;
  fatal.message = std::move(message);
  // A stack that is not empty stops `record` from capturing a real one, which keeps the expected
  // text fixed.
  fatal.backtrace = "bt";
  return fatal;
}

std::size_t count_records(const std::string& text) {
  std::size_t n = 0;
  // Counts headers rather than messages, so a second record is noticed whatever it says.
  for (auto at = text.find("=== panic at unix "); at != std::string::npos;
       at = text.find("=== panic at unix ", at + 1)) {
    ++n;
  }
  return n;
}

TEST(CrashRecord, FollowsTheTemplate) {
  Fatal fatal;
  // A message with a line break goes into the record as it is, without escaping.
  fatal.message = "index out of range\nsecond line";
  fatal.where = {"src/x.cc", 12, 7};
  fatal.backtrace = "  0: frame";
  EXPECT_EQ(format_record(fatal, 1700000000, "spine-room"),
            "=== panic at unix 1700000000 | v1.0.10 | thread 'spine-room'\n"
            "index out of range\nsecond line\nat src/x.cc:12:7\n  0: frame\n\n");

  // Takes both fallbacks at once: no message and no source file.
  Fatal bare;
  bare.has_message = false;
  bare.backtrace = "bt";
  EXPECT_EQ(format_record(bare, 0, "unnamed"),
            "=== panic at unix 0 | v1.0.10 | thread 'unnamed'\nnon-string panic payload\nat "
            "unknown location\nbt\n\n");
}

TEST(CrashRecord, ThreadNames) {
  // Relies on the test running on the main thread, with no name given to it earlier.
  EXPECT_EQ(this_thread_name(), "main");
  std::string other;
  std::string named;
  // Joining before the checks makes the captured strings complete. Names are per thread, so this
  // one sees neither "main" nor a name set elsewhere.
  std::thread([&] { other = this_thread_name(); }).join();
  std::thread([&] {
    name_this_thread("spine-room");
    named = this_thread_name();
  }).join();
  EXPECT_EQ(other, "unnamed");
  EXPECT_EQ(named, "spine-room");
}

TEST(CrashLog, CreatesTheFolderPrivateAndAppends) {
  testing_support::TempHome home;
  record(fatal_saying("first"));
  record(fatal_saying("second"));
  auto path = home.path() / ".norva" / "logs" / "crash.log";
  // Stops the test here if the path is wrong, as the checks below all read that file.
  ASSERT_EQ(path, log_path());
  std::string text = read_text(path);
  // The pattern must match the whole text, so it also proves the order and that nothing else was
  // written.
  EXPECT_THAT(text, MatchesRegex("=== panic at unix [0-9]+ \\| v1\\.0\\.10 \\| thread "
                                 "'main'\nfirst\nat unknown location\nbt\n\n"
                                 "=== panic at unix [0-9]+ \\| v1\\.0\\.10 \\| thread "
                                 "'main'\nsecond\nat unknown location\nbt\n\n"));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((home.path() / ".norva").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(CrashLog, RotatesOnlyAboveTheLimit) {
  testing_support::TempHome home;
  auto path = log_path();
  auto older = path;
  older += ".1";

  // Exactly 2,097,152 bytes: rotation needs a size strictly above the limit, so this log must stay
  // and grow.
  write_text(path, std::string(kRotateAbove, 'x'));
  record(fatal_saying("at the limit"));
  EXPECT_FALSE(std::filesystem::exists(older));
  EXPECT_GT(std::filesystem::file_size(path), kRotateAbove);

  // An older generation is already there, to show that rotation replaces it.
  write_text(older, "old generation");
  write_text(path, std::string(kRotateAbove + 1, 'y'));
  record(fatal_saying("past the limit"));
  // One byte over the limit is the size of the file of 'y', so it was moved whole and the record
  // went to a new file.
  EXPECT_EQ(std::filesystem::file_size(older), kRotateAbove + 1);
  EXPECT_THAT(read_text(path),
              MatchesRegex("=== panic at unix [0-9]+ .*\npast the limit\n(.|\n)*"));
}

TEST(CrashLog, AnUnwritableDataFolderLosesTheRecordQuietly) {
  testing_support::TempHome home;
  // With a plain file in place of the folder, neither folder can be made and opening the log
  // fails, so `record` returns without writing.
  write_text(home.path() / ".norva", "a file where the folder should be");
  record(fatal_saying("lost"));
  EXPECT_EQ(read_text(home.path() / ".norva"), "a file where the folder should be");
}

TEST(CrashLog, CaughtExceptionsKeepWhatTheyCarry) {
  // Calls the function inside the catch block, because it rethrows the exception being handled.
  auto from = [](auto thrower) {
    try {
      thrower();
    } catch (...) {
      return fatal_from_current_exception();
    }
    // Reached only if nothing was thrown. Its empty message and true has_message would then fail
    // the checks below.
    return Fatal{};
  };
  Fatal p = from([] { norva::panic("formatted 42"); });
  EXPECT_EQ(p.message, "formatted 42");
  // The place must be the line that called panic, not one inside panic itself.
  EXPECT_THAT(p.where.file, HasSubstr("crash_test.cc"));
  EXPECT_GT(p.where.line, 0);
  EXPECT_FALSE(p.backtrace.empty());
  EXPECT_EQ(from([] { throw std::out_of_range("vector"); }).message, "vector");
  // An int matches none of the typed handlers, so it ends in the catch-all.
  EXPECT_FALSE(from([] { throw 7; }).has_message);
}

// An uncaught error on a worker thread takes the process down, but only after its record.
TEST(CrashHookDeathTest, UncaughtErrorOnAnyThreadIsRecordedFirst) {
  // Made before the child starts, so both processes use the same home folder.
  testing_support::TempHome home;
  // The fast style forks without running the test program afresh, so the child keeps this
  // TempHome.
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        install();
        std::thread([] {
          name_this_thread("spine-room");
          // Nothing on the worker catches this, so the terminate handler runs on that thread and
          // finds its name.
          throw std::runtime_error("worker failed");
        }).join();
      },
      "");
  std::string text = read_text(log_path());
  EXPECT_THAT(text, HasSubstr("| thread 'spine-room'\nworker failed\n"));
  // The abort that follows is the same fatal error: one record, not a second for its signal.
  EXPECT_THAT(text, Not(HasSubstr("fatal signal")));
  // The hook sees this error twice, in the terminate handler and then as SIGABRT; the thread's
  // flag suppresses the second.
  EXPECT_EQ(count_records(text), 1U);
}

// A panic on the main thread (as without a display) leaves exactly one record, with its message.
TEST(CrashHookDeathTest, AnUncaughtPanicLeavesOneRecord) {
  testing_support::TempHome home;
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        install();
        // Nothing above it catches the panic, as nothing does in the desktop shell's start.
        []() noexcept { norva::panic("error while running Norva: cannot open display"); }();
      },
      "");
  std::string text = read_text(log_path());
  // The forked child has a single thread whose id equals its process id, so it reports as "main".
  // The noexcept lambda forces terminate before any outer catch can see the panic.
  EXPECT_THAT(text, HasSubstr("| thread 'main'\nerror while running Norva: cannot open display\n"));
  EXPECT_EQ(count_records(text), 1U);
}

// Abort without an exception bypasses the terminate handler, so here the signal handler must write
// the record itself.
TEST(CrashHookDeathTest, FatalSignalsAreRecorded) {
  testing_support::TempHome home;
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_DEATH(
      {
        install();
        std::abort();
      },
      "");
  std::string text = read_text(log_path());
  // SIGABRT is 6 on Linux. The leading line break ties the message to the start of its line.
  EXPECT_THAT(text, HasSubstr("\nfatal signal 6 ("));
  // Raising the signal again under its default action ends the process without another record.
  EXPECT_EQ(count_records(text), 1U);
}

}  // namespace
}  // namespace crash
