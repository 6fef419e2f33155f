/*
 * Replays the saved inputs of a fuzz target through a check and computes the hash that names each
 * input file.
 */
#include "testing/corpus.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_home.h"

namespace testing_support {

std::string corpus_file_name(std::string_view bytes) {
  // GLib allocates the digest text, so it is copied into a string and then released with g_free.
  gchar* hex = g_compute_checksum_for_data(
      G_CHECKSUM_SHA1, reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string name(hex);
  g_free(hex);
  return name;
}

std::size_t replay_corpus(std::string_view name, const CorpusCheck& check) {
  auto folder = std::filesystem::path(NORVA_SOURCE_DIR) / "tests/fuzz/corpus" / name;
  std::size_t replayed = 0;
  std::error_code error;
  // With an error code, a folder that cannot be opened gives an empty loop instead of an
  // exception; the expectation after the loop then fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file()) continue;
    std::string input = read_text(entry.path());
    // A broken input is reported and still counted, so one run shows every input that fails.
    if (auto broken = check(input)) {
      ADD_FAILURE() << name << "/" << entry.path().filename().string() << ": " << *broken;
    }
    ++replayed;
  }
  EXPECT_FALSE(error) << folder << ": " << error.message();
  return replayed;
}

}  // namespace testing_support
