// The MCP server's `search_notes` over a generated vault, as an AI app calls it: JSON-RPC lines
// over the server's standard input and output.
//
//   mcp_search_bench [--notes=5000] [--corpus=/tmp/norva-mcp-corpus-5000] [benchmark flags]
//
// Writes the corpus once (Markdown notes with front matter, headings, tags, wiki links and code
// in nested folders, made a confirmed memory folder), then times the first call of a fresh server
// (the walk and the index build), then each query of a warm server, beside `rg -j1 -c <word>`
// over the same folder, and prints the per-query time against its 20 ms target.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/json.h"
#include "support.h"
#include "tovak/which_node.h"

// Three benchmarks read paths that main sets in globals before it fills the vault. Both search
// benchmarks own an McpServer, a child process that takes one request at a time: call() writes a
// line, then reads until the reply with the same id arrives. start() must succeed before search()
// is used. The ripgrep benchmark shares just the vault folder with them. The reporter gathers
// seconds by benchmark name, and main turns those into the closing figures, leaving out a figure
// whose benchmark has no entry.
extern char** environ;

namespace fs = std::filesystem;
using norva::Json;

namespace {

std::size_t g_notes = 5000;
fs::path g_base;
// Lies below g_base, so the marker and the data folder beside it are never part of what ripgrep
// scans.
fs::path g_root;
std::string g_node;
std::string g_skip_reason;

// Order matters: note_text() takes its tags from the first 16 entries, so words used as tags must
// stay at the front.
const char* const kWords[] = {
    "plan",    "review",  "meeting", "project", "design",   "memory",   "notes",  "garden",
    "weekly",  "budget",  "launch",  "team",    "customer", "research", "draft",  "idea",
    "roadmap", "sprint",  "release", "bug",     "feature",  "music",    "travel", "recipe",
    "health",  "reading", "book",    "client",  "invoice",  "contract", "lesson", "course",
    "python",  "rust",    "kernel",  "network", "storage",  "cache",    "index",  "search",
    "über",    "café",    "naïve",   "straße",  "日本語",   "データ",   "привет", "ελληνικά"};

// The queries an AI app sends: one word, several, non-ASCII, and one that matches nothing.
const char* const kQueries[] = {"plan review",    "meeting budget notes", "über café",
                                "日本語",         "kernel network",       "roadmap",
                                "nothingmatches", "travel recipe health"};

std::string sentence(std::mt19937& rng, int words) {
  std::string out;
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  for (int i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kWords[pick(rng)];
  }
  return out + ".";
}

std::string note_name(std::size_t i) { return "note-" + std::to_string(i); }

// Spreads notes by index alone, without the random generator. Note 27 goes to area-3 (27 % 12),
// topic-2 (27 / 12) and, being divisible by 3, deep-6 (27 % 7).
fs::path note_folder(std::size_t i) {
  fs::path folder =
      fs::path("area-" + std::to_string(i % 12)) / ("topic-" + std::to_string((i / 12) % 20));
  if (i % 3 == 0) folder /= "deep-" + std::to_string(i % 7);
  return folder;
}

// About 4 KB a note, shaped like a user's: front matter on half of them, headings, wiki links,
// tags, code blocks and paragraphs.
std::string note_text(std::size_t i, std::size_t total, std::mt19937& rng) {
  std::string text;
  // Link targets run from 0 to total - 1, so total must be at least 1; each link then names a note
  // that generate() writes.
  std::uniform_int_distribution<std::size_t> other(0, total - 1);
  if (i % 2 == 0) {
    // For note 20 the tags are kWords[4], "design", and kWords[6], "notes".
    text += "---\ntitle: \"" + sentence(rng, 3) + "\"\ntags: [" + kWords[i % 16] + ", " +
            kWords[(i / 3) % 16] + "]\n---\n";
  }
  text += "# " + sentence(rng, 4) + "\n\n";
  // The size is in bytes, so non-ASCII words count for more than their letters. It is tested
  // before a block is added, and the last block may run past it.
  while (text.size() < 3600) {
    // Values 3 and 4 both reach the default, so about two blocks in five are 40-word paragraphs.
    switch (rng() % 5) {
      case 0:
        text += "## " + sentence(rng, 3) + "\n";
        break;
      case 1:
        text += "See [[" + note_name(other(rng)) + "]] for #" + kWords[rng() % 16] + " context.\n";
        break;
      case 2:
        text += "```python\nprint('[[inside code]]')\n```\n";
        break;
      default:
        text += sentence(rng, 40) + "\n\n";
    }
  }
  return text;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

void generate(std::size_t total) {
  // The marker alone decides whether the vault is reused. After a change to the generator, the old
  // folder has to be deleted for the change to show.
  fs::path marker = g_base / ".complete";
  if (fs::exists(marker)) return;
  // Clears what an interrupted run left behind. This deletes the whole base folder, so --corpus
  // must name one that holds nothing else.
  fs::remove_all(g_base);
  // The fixed seed makes runs comparable: the same build and note count give the same text.
  std::mt19937 rng(42);
  for (std::size_t i = 0; i < total; ++i) {
    write(g_root / note_folder(i) / (note_name(i) + ".md"), note_text(i, total, rng));
  }
  // Adds 100 notes in folders that tools commonly pass over. They draw from the generator after
  // the real notes, whose text therefore stays the same.
  for (const char* skipped : {"node_modules/pkg", ".git/info"}) {
    for (int k = 0; k < 50; ++k) {
      write(g_root / skipped / ("readme-" + std::to_string(k) + ".md"), note_text(k, total, rng));
    }
  }
  write(g_base / ".norva" / "memory-scope.json",
        Json{{"confirmed", true}, {"folders", Json::array({g_root.string()})}}.dump());
  // Must come last, since its presence tells the next run that the vault is whole.
  std::ofstream(marker) << "ok";
}

// The MCP server as a child, spoken to in JSON-RPC lines.
class McpServer {
 public:
  bool start() {
    int to_child[2];
    int from_child[2];
    // Close-on-exec leaves the child with only the copies made by dup2. If it inherited the write
    // end of its own input, it would never see end of file and the destructor would wait forever.
    if (pipe2(to_child, O_CLOEXEC) != 0) return false;
    if (pipe2(from_child, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string script = (fs::path(NORVA_SOURCE_DIR) / "tovak" / "mcp" / "norva-mcp.js").string();
    // The child gets these four variables and nothing else from this process, so it finds the
    // generated data folder rather than the user's own.
    std::vector<std::string> env_text = {
        "HOME=" + g_base.string(), "NORVA_HOME=" + (g_base / ".norva").string(),
        "OLLAMA_HOST=http://127.0.0.1:9",
        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "")};
    std::vector<char*> envp;
    // These pointers refer to the strings in env_text, which must not change or go away before the
    // spawn.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* argv[] = {g_node.c_str(), script.c_str(), nullptr};
    int rc = posix_spawnp(&pid_, g_node.c_str(), &actions, nullptr, const_cast<char**>(argv),
                          envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop the child's ends: while it held the write end of the output pipe,
    // read_line() would get no end of file from a server that had exited.
    close(to_child[0]);
    close(from_child[1]);
    // Stored before rc is checked, so that the destructor closes both pipes after a failed spawn
    // too.
    in_ = to_child[1];
    out_ = from_child[0];
    if (rc != 0) return false;
    auto init = call("initialize", {{"protocolVersion", "2025-11-25"},
                                    {"capabilities", Json::object()},
                                    {"clientInfo", {{"name", "bench"}, {"version", "1"}}}});
    return init.contains("result");
  }

  ~McpServer() {
    // Closing the input first is what tells the server to finish; waiting before that would block.
    // The wait has no time limit.
    if (in_ >= 0) close(in_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (out_ >= 0) close(out_);
  }

  // Returns the whole reply, or a null Json when the write fails or the output ends. Lines that
  // don't parse or carry another id, such as notifications, are dropped. There is no timeout.
  Json call(const std::string& method, Json params) {
    Json request{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
    std::string line = request.dump() + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return Json();
    for (;;) {
      auto got = read_line();
      if (!got) return Json();
      auto reply = norva::parse_json(*got);
      if (reply && reply->value("id", Json()) == Json(id_)) return *reply;
    }
  }

  // The number of results, or -1 when the call failed.
  long search(const std::string& query) {
    Json reply = call("tools/call",
                      {{"name", "search_notes"}, {"arguments", {{"query", query}, {"limit", 10}}}});
    const Json* results = nullptr;
    if (reply.contains("result") && reply["result"].contains("structuredContent")) {
      results = &reply["result"]["structuredContent"]["results"];
    }
    // Keeps a failed call (-1) apart from a query that matched nothing (0), which is a valid
    // answer here.
    return results && results->is_array() ? static_cast<long>(results->size()) : -1;
  }

 private:
  // One read may bring part of a line or several lines, so the rest stays in buffer_. With
  // "ab\ncd" buffered, it returns "ab" and keeps "cd" for the next call. End of file or a read
  // error gives nullopt.
  std::optional<std::string> read_line() {
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      char chunk[65536];
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The -1 defaults let the destructor run after a start() that failed early.
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  long id_ = 0;
  std::string buffer_;
};

// The first call of a fresh server: the walk, the reads and the index, then the query.
void BM_FirstSearch(benchmark::State& state) {
  long results = 0;
  for (auto _ : state) {
    // Built inside the loop so that no iteration inherits an index from the one before.
    McpServer server;
    if (!server.start()) {
      state.SkipWithError("the MCP server did not start");
      break;
    }
    // The clock starts after the handshake, which keeps process start and shutdown out of the
    // figure.
    auto start = std::chrono::steady_clock::now();
    results = server.search("plan review");
    state.SetIterationTime(bench_support::seconds_since(start));
  }
  state.counters["results"] = static_cast<double>(results);
}

void BM_SearchQuery(benchmark::State& state) {
  McpServer server;
  // The untimed search pays for the walk and index build, so the loop measures a warm server. It
  // may match nothing; only a negative count is a failure.
  if (!server.start() || server.search("warm") < 0) {
    state.SkipWithError("the MCP server did not start");
    return;
  }
  std::size_t i = 0;
  double results = 0;
  for (auto _ : state) {
    // Cycles through the queries, so the reported time is an average over the mix.
    long n = server.search(kQueries[i++ % std::size(kQueries)]);
    if (n < 0) {
      state.SkipWithError("search_notes failed");
      break;
    }
    results += static_cast<double>(n);
  }
  state.counters["results/query"] = results / static_cast<double>(state.iterations());
}

double run_rg_once(const char* word) {
  return bench_support::seconds_to_run({"rg", "-j1", "-c", "-i", word, g_root.string()});
}

// The floor: one word counted over the same files by ripgrep on one thread.
void BM_RipgrepCount(benchmark::State& state) {
  // Single words, because ripgrep would take "plan review" as one phrase and not as two terms.
  static const char* words[] = {"plan", "meeting", "über", "日本語", "kernel", "roadmap"};
  std::size_t i = 0;
  // An untimed run first, so that the timed ones find the files already in the system's cache.
  run_rg_once("warm");
  for (auto _ : state) {
    double seconds = run_rg_once(words[i++ % std::size(words)]);
    if (seconds < 0) {
      state.SkipWithError("rg not found");
      break;
    }
    state.SetIterationTime(seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Without this, writing to a server that has died would kill the benchmark; now the write fails
  // and call() returns null.
  signal(SIGPIPE, SIG_IGN);
  bench_support::Options options(argc, argv, {"notes", "corpus"});
  g_notes = options.count("notes", g_notes);
  // The count in the default folder name keeps vaults of different sizes apart.
  g_base = options.text("corpus").value_or(fs::temp_directory_path() /
                                           ("norva-mcp-corpus-" + std::to_string(g_notes)));
  g_root = g_base / "vault";
  g_node = brain::which_node().value_or("node");
  generate(g_notes);

  // A fixed three iterations, as each one starts a server and builds a full index.
  benchmark::RegisterBenchmark("BM_FirstSearch", BM_FirstSearch)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->Iterations(3);
  benchmark::RegisterBenchmark("BM_SearchQuery", BM_SearchQuery)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(2);
  benchmark::RegisterBenchmark("BM_RipgrepCount", BM_RipgrepCount)
      ->Unit(benchmark::kMillisecond)
      ->UseManualTime()
      ->MinTime(2);
  benchmark::Initialize(options.rest_argc(), options.rest_argv());
  bench_support::SecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto& s = reporter.seconds;
  std::printf("\ncorpus: %s (%zu notes)\n", g_root.c_str(), g_notes);
  if (s.count("BM_SearchQuery")) {
    // Converts seconds to milliseconds: 0.0123 prints as 12.30 ms and meets the target, while
    // exactly 20 misses it.
    double query_ms = s["BM_SearchQuery"] * 1000;
    std::printf("search_notes per query: %.2f ms (target under 20 ms: %s)\n", query_ms,
                query_ms < 20 ? "met" : "missed");
  }
  // Guards the divisions below. With 1.5 s for the first call and 0.05 s for ripgrep, the ratio
  // prints as 30.0x.
  if (s.count("BM_RipgrepCount") && s["BM_RipgrepCount"] > 0) {
    double rg = s["BM_RipgrepCount"];
    if (s.count("BM_FirstSearch"))
      std::printf("first call (index build) / rg -j1 -c: %.1fx\n", s["BM_FirstSearch"] / rg);
    if (s.count("BM_SearchQuery"))
      std::printf("per query / rg -j1 -c: %.2fx\n", s["BM_SearchQuery"] / rg);
  }
  return 0;
}
