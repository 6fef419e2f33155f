#pragma once

// The saved inputs of a fuzz target, replayed as an ordinary unit test.
//
// Each target `<name>_fuzz` keeps its corpus in tests/fuzz/corpus/<name>/, one input a file, each
// file named by the SHA-1 of its bytes: the name libFuzzer gives what it finds, so an input it
// saves can be copied in as it is. FuzzCorpora (corpus_test.cc) holds every folder to that.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

// What a fuzz target checks on one input: nothing when it holds, else what broke.
using CorpusCheck = std::function<std::optional<std::string>(std::string_view input)>;

// Runs `check` on every input of the named corpus, failing the test (with the file's name) for
// each input that breaks it. Answers how many were replayed.
std::size_t replay_corpus(std::string_view name, const CorpusCheck& check);

// The lower-case hexadecimal SHA-1 of the bytes: a corpus file's name.
std::string corpus_file_name(std::string_view bytes);

}  // namespace testing_support
