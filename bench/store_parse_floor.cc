// The floor of reading the memory store: the file loaded and parsed whole into
// simdjson's document, which is kept until the count of its memories is taken.
// Prints the milliseconds from the first byte read to the count.
//
//   store_parse_floor STORE_FILE
#include <simdjson.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: store_parse_floor STORE_FILE\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  simdjson::dom::parser parser;
  simdjson::dom::element store;
  if (auto error = parser.load(argv[1]).get(store); error) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 1;
  }
  simdjson::dom::array memories;
  if (auto error = store["memories"].get(memories); error) {
    std::fprintf(stderr, "%s\n", simdjson::error_message(error));
    return 1;
  }
  const size_t count = memories.size();
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  std::printf("%zu %.1f\n", count, took.count());
  return 0;
}
