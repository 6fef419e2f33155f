// Recall by meaning and memory building with a local model, as whole round trips through the
// brain server link, against the checkout's stand-in and the tests' fake model server (Ollama's
// API, an embedding of 768 dimensions by default).
//
//   local_ai_bench [--memories=50000] [--dim=768] [--queries=200] [--notes=200] [benchmark flags]
//
// Recall: `list_memories` with a question that was never asked before (its embedding is a call
// to the model) and with one asked before, over a store of memories that all have vectors; each
// latency is kept, and the median and 95th percentile are printed against the 20 ms target,
// beside two floors: the round trip of an operation that answers at once, and one embedding
// asked of the model server directly. Build: a vault of notes read by the fake chat model, the
// time per note beside the same notes sent straight to the model, so the difference is what the
// brain adds.

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/memories.h"
#include "core/json.h"
#include "support.h"
#include "tovak/call.h"
#include "tovak/link.h"
#include "tovak/which_node.h"

namespace fs = std::filesystem;
using norva::Json;

namespace {

constexpr const char* kChatModel = "llama3.2:3b";
constexpr const char* kEmbedModel = "nomic-embed-text:latest";

std::size_t g_memories = 50000;
std::size_t g_dim = 768;
std::size_t g_queries = 200;
std::size_t g_notes = 200;
fs::path g_home;
std::string g_node;
std::string g_model_url;
pid_t g_model_pid = -1;
int g_model_stdin = -1;
std::string g_skip_reason;

const char* const kWords[] = {
    "plan",    "review",  "meeting", "project", "design",   "memory",   "notes",  "garden",
    "weekly",  "budget",  "launch",  "team",    "customer", "research", "draft",  "idea",
    "roadmap", "sprint",  "release", "bug",     "feature",  "music",    "travel", "recipe",
    "health",  "reading", "book",    "client",  "invoice",  "contract", "lesson", "course",
    "flight",  "seat",    "lunch",   "coffee",  "prefers",  "decided",  "likes",  "office"};
const char* const kNames[] = {"Ann", "Bob", "Acme", "Lisbon", "Marta", "Berlin", "Tea"};
const char* const kKinds[] = {"fact", "preference", "decision", "event", "insight"};

std::string sentence(std::mt19937& rng, std::size_t min_words, std::size_t extra) {
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  std::string text = kNames[pick(std::size(kNames))];
  for (std::size_t w = min_words + pick(extra); w > 0; --w) {
    text += ' ';
    text += kWords[pick(std::size(kWords))];
  }
  return text + '.';
}

// Memories shaped like a built store: a sentence, a kind, a source note, a few names and times.
Json generate_store(std::size_t count) {
  std::mt19937 rng(42);
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  Json memories = Json::array();
  const std::int64_t start_ms = 1'700'000'000'000;
  for (std::size_t i = 1; i <= count; ++i) {
    std::size_t note = pick(3000);
    Json entities = Json::array();
    for (std::size_t e = pick(3); e > 0; --e) entities.push_back(kNames[pick(std::size(kNames))]);
    std::int64_t time = start_ms + static_cast<std::int64_t>(i) * 60'000;
    memories.push_back(Json{{"id", i},
                            {"text", sentence(rng, 7, 12)},
                            {"kind", kKinds[pick(std::size(kKinds))]},
                            {"status", "active"},
                            {"sourcePath", "/home/user/Notes/note" + std::to_string(note) + ".md"},
                            {"sourceTitle", "Note " + std::to_string(note)},
                            {"entities", std::move(entities)},
                            {"createdAt", time},
                            {"updatedAt", time}});
  }
  return Json{{"memories", std::move(memories)}};
}

fs::path fixture_script() { return fs::path(NORVA_SOURCE_DIR) / "bench" / "local_ai_fixture.js"; }

bool run_node(std::vector<std::string> args) {
  args.insert(args.begin(), {g_node, fixture_script().string()});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, g_node.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The fake model server in a process of its own; its port from the line it prints.
bool start_model_server() {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::vector<std::string> args = {
      g_node, fixture_script().string(), "serve", std::to_string(g_dim), kChatModel, kEmbedModel};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rc = posix_spawn(&g_model_pid, g_node.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(to_child[0]);
  close(from_child[1]);
  g_model_stdin = to_child[1];
  if (rc != 0) {
    close(from_child[0]);
    return false;
  }
  std::string line;
  char c;
  while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
  close(from_child[0]);
  if (!line.starts_with("PORT ")) return false;
  g_model_url = "http://127.0.0.1:" + line.substr(5);
  return true;
}

void stop_model_server() {
  if (g_model_stdin >= 0) close(g_model_stdin);
  if (g_model_pid > 0) waitpid(g_model_pid, nullptr, 0);
}

void start_everything() {
  auto node = brain::which_node();
  if (!node) {
    g_skip_reason = "no JavaScript runtime";
    return;
  }
  g_node = *node;
  auto home = bench_support::fresh_home("norva-local-ai-bench");
  if (!home) {
    g_skip_reason = "no temporary folder";
    return;
  }
  g_home = *home;
  fs::create_directories(g_home / ".norva");
  std::ofstream(g_home / ".norva" / "memories.json")
      << norva::to_pretty_json_text(generate_store(g_memories));
  if (!run_node({"vectors", (g_home / ".norva").string(), std::to_string(g_dim), kEmbedModel})) {
    g_skip_reason = "the vectors could not be written";
    return;
  }
  if (!start_model_server()) {
    g_skip_reason = "the fake model server did not start";
    return;
  }
  ::setenv("OLLAMA_HOST", g_model_url.c_str(), 1);
  ::setenv("NORVA_TOVAK_NODE", g_node.c_str(), 1);
  ::setenv("NORVA_TOVAK_ENTRY", (fs::path(NORVA_SOURCE_DIR) / "tovak" / "server.js").c_str(), 1);
  ::unsetenv("NORVA_TOVAK_TEST");
  tovak::start("bench");
  if (!tovak::is_up()) {
    g_skip_reason = "the brain server did not start";
    return;
  }
  // The first question reads the vectors and indexes the store's words; a store is read once per
  // change, not per question. It must be answered by meaning, or the figures mean nothing.
  auto first = tovak::call_timeout("memories_list", Json{{"q", "Who likes a window seat?"}}, 120);
  if (!first || !first->is_object() || first->value("semantic", false) != true)
    g_skip_reason = "recall did not answer by meaning";
}

bool skipped(benchmark::State& state) {
  if (g_skip_reason.empty()) return false;
  state.SkipWithError(g_skip_reason.c_str());
  return true;
}

std::vector<double> g_latencies;

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void record_percentiles(benchmark::State& state, const std::vector<double>& ms) {
  state.counters["p50_ms"] = percentile(ms, 0.5);
  state.counters["p95_ms"] = percentile(ms, 0.95);
}

const char* const kQuestions[] = {"What does Ann prefer when flying?", "Where is the office?",
                                  "Which client had an invoice?", "What did Bob decide?",
                                  "What is for lunch with Marta?"};

void recall(benchmark::State& state, bool fresh) {
  if (skipped(state)) return;
  std::vector<double> ms;
  std::size_t n = 0;
  for (auto _ : state) {
    std::string q = kQuestions[n % std::size(kQuestions)];
    // A number makes a question never asked before: its embedding is asked of the model.
    if (fresh) q += " " + std::to_string(n);
    ++n;
    auto started = std::chrono::steady_clock::now();
    Json reply = commands::list_memories(q, std::nullopt, std::nullopt, std::nullopt);
    ms.push_back(bench_support::seconds_since(started) * 1e3);
    if (reply.contains("unavailable")) {
      state.SkipWithError("list_memories answered its offline reply");
      return;
    }
  }
  record_percentiles(state, ms);
  if (fresh) g_latencies = ms;
}

void BM_RecallNewQuestion(benchmark::State& state) { recall(state, true); }
void BM_RecallSeenQuestion(benchmark::State& state) { recall(state, false); }

// Floor: a round trip that the server answers without reading anything.
void BM_RoundTripFloor(benchmark::State& state) {
  if (skipped(state)) return;
  for (auto _ : state)
    benchmark::DoNotOptimize(tovak::call_timeout("gmail_status", Json::object(), 20));
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// One POST to the model server, straight from here; its answer, or nothing.
std::optional<std::string> post_to_model(const std::string& route, const Json& body) {
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::nullopt;
  std::string url = g_model_url + route;
  std::string text = norva::to_json_text(body);
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &answer);
  CURLcode rc = curl_easy_perform(curl.get());
  curl_slist_free_all(headers);
  if (rc != CURLE_OK) return std::nullopt;
  return answer;
}

// Floor: one question embedded by the model server, asked directly.
void BM_EmbedFloor(benchmark::State& state) {
  if (skipped(state)) return;
  std::size_t n = 0;
  for (auto _ : state) {
    auto answer = post_to_model(
        "/api/embed",
        Json{{"model", kEmbedModel},
             {"input", Json::array({"What does Ann prefer when flying? " + std::to_string(n++)})}});
    if (!answer) {
      state.SkipWithError("the model server did not answer");
      return;
    }
  }
}

// The notes of the build: a few paragraphs each, one with a list, one with code.
std::vector<std::string> vault_notes(std::size_t count) {
  std::mt19937 rng(7);
  std::vector<std::string> notes;
  for (std::size_t i = 0; i < count; ++i) {
    std::string text = "---\ntags: [bench]\n---\n# Note " + std::to_string(i) + "\n\n";
    for (int p = 0; p < 4; ++p) text += sentence(rng, 10, 10) + " " + sentence(rng, 6, 8) + "\n\n";
    text += "- " + sentence(rng, 5, 5) + "\n- [ ] " + sentence(rng, 5, 5) + "\n\n";
    text += "```\nconst x = 1;\n```\n";
    notes.push_back(std::move(text));
  }
  return notes;
}

double g_build_ms_per_note = -1;
double g_model_ms_per_note = -1;

// A whole build of the vault, to its end, with the fake chat model reading every note.
void BM_BuildPerNote(benchmark::State& state) {
  if (skipped(state)) return;
  auto vault = g_home / "Vault";
  fs::create_directories(vault);
  auto notes = vault_notes(g_notes);
  for (std::size_t i = 0; i < notes.size(); ++i)
    std::ofstream(vault / ("note-" + std::to_string(i) + ".md")) << notes[i];
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto begun = tovak::call_timeout("memories_build", Json{{"root", vault.string()}}, 60);
    if (!begun) {
      state.SkipWithError(begun.error().c_str());
      return;
    }
    for (;;) {
      auto progress = tovak::call_timeout("progress", Json::object(), 20);
      if (progress && (*progress)["memories"].value("phase", "") == "done") {
        if ((*progress)["memories"]["model"] != kChatModel)
          state.SkipWithError("the notes were not read by the chat model");
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    g_build_ms_per_note =
        bench_support::seconds_since(started) * 1e3 / static_cast<double>(g_notes);
  }
  state.counters["ms_per_note"] = g_build_ms_per_note;
}

// Floor: the same notes sent straight to the chat model, one after the other.
void BM_ModelPerNote(benchmark::State& state) {
  if (skipped(state)) return;
  auto notes = vault_notes(g_notes);
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    for (const auto& note : notes) {
      Json body{{"model", kChatModel},
                {"stream", false},
                {"format", Json{{"type", "object"}}},
                {"messages", Json::array({Json{{"role", "user"}, {"content", "NOTE:\n" + note}}})}};
      if (!post_to_model("/api/chat", body)) {
        state.SkipWithError("the model server did not answer");
        return;
      }
    }
    g_model_ms_per_note =
        bench_support::seconds_since(started) * 1e3 / static_cast<double>(g_notes);
  }
  state.counters["ms_per_note"] = g_model_ms_per_note;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::Options options(argc, argv, {"memories", "dim", "queries", "notes"});
  g_memories = options.count("memories", g_memories);
  g_dim = options.count("dim", g_dim);
  g_queries = std::max<std::size_t>(1, options.count("queries", g_queries));
  g_notes = std::max<std::size_t>(1, options.count("notes", g_notes));
  curl_global_init(CURL_GLOBAL_DEFAULT);
  start_everything();

  auto iterations = static_cast<benchmark::IterationCount>(g_queries);
  benchmark::RegisterBenchmark("BM_RecallNewQuestion", BM_RecallNewQuestion)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(iterations);
  benchmark::RegisterBenchmark("BM_RecallSeenQuestion", BM_RecallSeenQuestion)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(iterations);
  benchmark::RegisterBenchmark("BM_RoundTripFloor", BM_RoundTripFloor)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(iterations);
  benchmark::RegisterBenchmark("BM_EmbedFloor", BM_EmbedFloor)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(iterations);
  benchmark::RegisterBenchmark("BM_BuildPerNote", BM_BuildPerNote)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  benchmark::RegisterBenchmark("BM_ModelPerNote", BM_ModelPerNote)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Iterations(1);
  benchmark::Initialize(options.rest_argc(), options.rest_argv());
  bench_support::SecondsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  auto ms = [&](const char* name) -> double {
    auto it = reporter.seconds.find(name);
    return it == reporter.seconds.end() ? -1 : it->second * 1e3;
  };
  std::printf("\nstore: %zu memories with vectors of %zu dimensions\n", g_memories, g_dim);
  if (!g_latencies.empty()) {
    double p95 = percentile(g_latencies, 0.95);
    std::printf("recall, new question: p50 %.2f ms, p95 %.2f ms = %.0f%% of the 20 ms target",
                percentile(g_latencies, 0.5), p95, p95 / 20 * 100);
    if (ms("BM_RoundTripFloor") > 0)
      std::printf("   %.1fx round trip (%.2f ms)", p95 / ms("BM_RoundTripFloor"),
                  ms("BM_RoundTripFloor"));
    if (ms("BM_EmbedFloor") > 0)
      std::printf("   %.1fx one embedding (%.2f ms)", p95 / ms("BM_EmbedFloor"),
                  ms("BM_EmbedFloor"));
    std::printf("\n");
  }
  if (g_build_ms_per_note > 0 && g_model_ms_per_note > 0) {
    std::printf(
        "build: %.2f ms a note, the model alone %.2f ms: Norva adds %.2f ms a note (%.2fx)\n",
        g_build_ms_per_note, g_model_ms_per_note, g_build_ms_per_note - g_model_ms_per_note,
        g_build_ms_per_note / g_model_ms_per_note);
  }
  benchmark::Shutdown();
  tovak::shutdown();
  stop_model_server();
  curl_global_cleanup();
  if (!g_home.empty()) {
    std::error_code ignored;
    fs::remove_all(g_home, ignored);
  }
  return g_skip_reason.empty() ? 0 : 1;
}
