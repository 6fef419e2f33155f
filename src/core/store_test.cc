/*
 * Exercises the JSON stores through real files in a temporary home folder. Tests plant raw bytes
 * with write_text or go through write_json, then compare what read_json returns and which files
 * lie in the folder. Later tests end a writer process half way through a write, and run locked
 * writers against an unlocked reader. The corpus test at the end feeds saved inputs to the same
 * round-trip check that the fuzz target uses.
 */
#include "core/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/store_fuzz.h"
#include "testing/corpus.h"
#include "testing/env.h"
#include "testing/temp_home.h"

namespace norva {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempHome;
using testing_support::write_text;

class StoreTest : public ::testing::Test {
 protected:
  fs::path store(const std::string& name) { return home_.path() / ".norva" / name; }
  // Returns the contents, not the names, of the copies kept for one store. The prefix match takes
  // in names with an attempt suffix such as "-1" too. Folder order is unspecified, so a caller
  // that expects several copies must sort them.
  std::vector<std::string> kept_aside(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(home_.path() / ".norva")) {
      std::string file = entry.path().filename().string();
      if (file.starts_with(name + ".corrupt-")) out.push_back(read_text(entry.path()));
    }
    return out;
  }
  TempHome home_;
};

TEST_F(StoreTest, UnusableFilesReadAsTheDefault) {
  // No case below holds this value, so getting it back shows that the file's content was rejected
  // rather than read.
  const Json fallback = {{"default", true}};
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"only whitespace", " \t\r\n "},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"text after the value", "{} x"},
      {"two values", "{}{}"},
      {"trailing comma", "[1,]"},
      {"comment", "// note\n{}"},
      {"not UTF-8 in a string", "{\"a\":\"\xFF\"}"},
      {"nested 129 deep", std::string(129, '[') + std::string(129, ']')},
      {"half a document", "{\"agents\": {\"keeper\": "},
  };
  for (const auto& c : cases) {
    write_text(store("case.json"), c.text);
    EXPECT_EQ(read_json("case.json", fallback), fallback) << c.what;
  }
  EXPECT_EQ(read_json("missing.json", fallback), fallback);
  // Opening a folder read-only succeeds; it is the regular-file check after the open that makes
  // this one unusable.
  fs::create_directories(store("folder.json"));
  EXPECT_EQ(read_json("folder.json", fallback), fallback);
  // A link is not followed: stores are plain files of the data folder.
  write_text(home_.path() / "elsewhere.json", "{\"linked\":1}");
  fs::create_symlink(home_.path() / "elsewhere.json", store("linked.json"));
  EXPECT_EQ(read_json("linked.json", fallback), fallback);
}

TEST_F(StoreTest, ReadsAnyJsonValueAsItIs) {
  struct Case {
    std::string text;
    Json expected;
  } cases[] = {
      {"null", Json()},
      {"42", Json(42)},
      {"[1,\"a\"]", Json::array({1, "a"})},
      {"  {\"k\": 1, \"k\": 2}\n", Json{{"k", 2}}},  // a repeated key keeps its last value
      {std::string(128, '[') + std::string(128, ']'),
       Json::parse(std::string(128, '[') + std::string(128, ']'))},
  };
  // The default here is an empty object, which none of the cases expects, so a failed read cannot
  // pass as a good one. The last case sits exactly on the limit of 128 levels; the test above
  // shows 129 refused.
  for (const auto& c : cases) {
    write_text(store("case.json"), c.text);
    EXPECT_EQ(read_json("case.json", Json::object()), c.expected) << c.text.substr(0, 20);
  }
}

TEST_F(StoreTest, WritesThePrettyFormExactly) {
  struct Case {
    Json value;
    std::string text;
  } cases[] = {
      {Json{{"b", 1}, {"a", Json::array()}}, "{\n  \"a\": [],\n  \"b\": 1\n}"},
      {Json{{"zeta", 1}, {"Alpha", 2}, {"beta", 3}},
       "{\n  \"Alpha\": 2,\n  \"beta\": 3,\n  \"zeta\": 1\n}"},
      {Json::object(), "{}"},
      {Json::array(), "[]"},
      {Json::array({1, Json::object(), Json::array({true})}),
       "[\n  1,\n  {},\n  [\n    true\n  ]\n]"},
      {Json("line\nbreak \xC3\xA9 / \"q\" \\ \x01 \t"),
       "\"line\\nbreak \xC3\xA9 / \\\"q\\\" \\\\ \\u0001 \\t\""},
      {Json(1.5), "1.5"},
      {Json(18446744073709551615ull), "18446744073709551615"},
  };
  // Each value is checked twice: the bytes on disk against the exact text, then the value read
  // back. The default "none" equals no case, so a write that failed silently would show.
  for (const auto& c : cases) {
    write_json("out.json", c.value);
    EXPECT_EQ(read_text(store("out.json")), c.text);
    EXPECT_EQ(read_json("out.json", Json("none")), c.value);
  }
}

TEST_F(StoreTest, WritingCreatesTheFolderAndAPrivateFile) {
  // Neither of these two folders exists yet, so the write has to create the parents as well as the
  // data folder.
  fs::path nested = home_.path() / "not" / "there";
  testing_support::ScopedEnv nested_home("HOME", nested.string());
  write_json("agents.json", Json{{"agents", Json::object()}});
  fs::path file = nested / ".norva" / "agents.json";
  ASSERT_TRUE(fs::exists(file));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  // The mask drops the file type bits. The folder gets 0700 from a chmod after it is created, so
  // the umask does not decide it.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Nothing but the store itself is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(StoreTest, AStoreThatCannotBeParsedIsKeptBesideBeforeItIsReplaced) {
  write_text(store("mcp.json"), "{\"enabled\": fals");
  write_json("mcp.json", Json{{"enabled", true}});
  EXPECT_EQ(read_json("mcp.json", Json()), (Json{{"enabled", true}}));
  // The kept copy holds the broken text byte for byte, though the store itself has already been
  // replaced.
  EXPECT_EQ(kept_aside("mcp.json"), std::vector<std::string>{"{\"enabled\": fals"});

  // A second bad file in the same millisecond range keeps its own copy; the first is not replaced.
  write_text(store("mcp.json"), "second bad");
  write_json("mcp.json", Json{{"enabled", false}});
  auto kept = kept_aside("mcp.json");
  // Sorting makes the comparison independent of folder order: "s" (0x73) comes before "{" (0x7B),
  // so the later file is listed first.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"second bad", "{\"enabled\": fals"}));

  // A good store, a missing one and an empty one are simply replaced.
  write_json("mcp.json", Json{{"enabled", true}});
  // An empty file does not parse either, but only files with a size above 0 are moved aside, so no
  // copy of it appears.
  write_text(store("empty.json"), "");
  write_json("empty.json", Json::array());
  write_json("new.json", Json::array());
  EXPECT_EQ(kept_aside("mcp.json").size(), 2u);
  EXPECT_TRUE(kept_aside("empty.json").empty());
}

TEST_F(StoreTest, KeepAsideMovesOnlyARealFile) {
  // With no file at the path this must do nothing; there is no result to check, only that the call
  // returns.
  keep_aside("none.json");
  // This store is valid JSON, so write_json alone would replace it without a copy. Only an
  // explicit keep_aside saves content whose top-level kind is wrong for its caller.
  write_json("packs.json", Json{{"not", "a list"}});
  keep_aside("packs.json");
  EXPECT_FALSE(fs::exists(store("packs.json")));
  EXPECT_EQ(kept_aside("packs.json"), std::vector<std::string>{"{\n  \"not\": \"a list\"\n}"});
}

// A writer that dies half way through its temp file leaves the old store whole and readable.
TEST_F(StoreTest, AWriterThatDiesMidWriteLeavesTheOldStore) {
  Json old_store = {{"agents", {{"keeper", {{"enabled", false}}}}}};
  write_json("agents.json", old_store);
  std::string old_text = read_text(store("agents.json"));

  // The first pass writes over 200,000 bytes and the second just "{}", so both a long and a very
  // short write are cut off.
  for (bool small_store : {false, true}) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The hook is set after the fork, so it exists only in the child and the parent's later
      // writes run through. _exit ends the child at once, without destructors or exit handlers
      // that belong to the parent's test run.
      set_write_interrupt_for_testing([] { ::_exit(9); });
      Json big = Json::object();
      for (int i = 0; i < 2000; ++i) big["agent" + std::to_string(i)] = std::string(100, 'x');
      write_json("agents.json", small_store ? Json::object() : Json{{"agents", big}});
      ::_exit(0);  // not reached: the interrupt ends the child
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Code 9 proves that the hook ran; a write that finished would have ended with 0.
    EXPECT_EQ(WEXITSTATUS(status), 9);
    EXPECT_EQ(read_text(store("agents.json")), old_text);
    EXPECT_EQ(read_json("agents.json", Json()), old_store);
  }
  std::size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(store("agents.json").parent_path())) {
    if (entry.path().filename().string().starts_with(".agents.json.tmp-")) ++leftovers;
  }
  // One file from each pass: the second writer ended at the interrupt without having swept away
  // what the first one left.
  EXPECT_EQ(leftovers, 2u);
  // The next write goes through and sweeps the dead writers' temp files away.
  write_json("agents.json", Json{{"agents", Json::object()}});
  EXPECT_EQ(read_json("agents.json", Json()), (Json{{"agents", Json::object()}}));
  EXPECT_TRUE(kept_aside("agents.json").empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(store("agents.json").parent_path()),
                          fs::directory_iterator()),
            1);
}

TEST_F(StoreTest, LockedEditsLoseNothingAndReadersNeverSeeATornStore) {
  // The padding makes the store about 50 KB, so a write made in place would leave a stretch in
  // which a reader could catch it incomplete.
  write_json("counter.json", Json{{"n", 0}, {"pad", std::string(50000, 'p')}});
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      Json value = read_json("counter.json", Json());
      // The reader takes no lock. An incomplete store would fail to parse and read as the null
      // default, which is not an object and so counts as torn.
      if (!value.is_object() || !value.contains("n")) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 8; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 25; ++i) {
        // Held from the read to the write: otherwise two threads could both read 7 and both write
        // 8, losing one edit. write_json locks the same store again on this thread, which works
        // because the mutex is recursive.
        auto lock = lock_store("counter.json");
        Json value = read_json("counter.json", Json());
        value["n"] = value["n"].get<int>() + 1;
        write_json("counter.json", value);
      }
    });
  }
  for (auto& w : writers) w.join();
  done = true;
  reader.join();
  // 8 threads with 25 edits each, from a start of 0, give 200 only if no edit was lost.
  EXPECT_EQ(read_json("counter.json", Json())["n"], 200);
  EXPECT_EQ(torn.load(), 0);
}

TEST(StoreClock, NowMsFollowsTheWallClock) {
  auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  std::uint64_t now = now_ms();
  auto after = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  // All three readings are cut to whole milliseconds in the same way, so equal values are normal
  // and the bounds must include them.
  EXPECT_GE(now, static_cast<std::uint64_t>(before));
  EXPECT_LE(now, static_cast<std::uint64_t>(after));
}

}  // namespace
}  // namespace norva

namespace norva {
namespace {

// The fuzz target's saved corpus replays here.
TEST(StoreCorpus, EveryInputReadsBackOrFallsBack) {
  std::size_t values = 0;
  std::size_t inputs = testing_support::replay_corpus(
      "store", [&](std::string_view text) -> std::optional<std::string> {
        // Counts the inputs that parse. The round-trip check also accepts text that does not
        // parse, so on its own it could pass without a single value having been read.
        if (parse_store_text(text)) ++values;
        if (!store_text_round_trips(text)) return "does not read back as it was written";
        return std::nullopt;
      });
  EXPECT_GE(inputs, 10u);
  // Together these two bounds require both outcomes: at least one input that parses and at least
  // one that falls back.
  EXPECT_GT(values, 0u);
  EXPECT_LT(values, inputs);
}

}  // namespace
}  // namespace norva
