// Fuzz target for the store reader (libFuzzer):
//   ./build-fuzz/store_fuzz tests/fuzz/corpus/store
// The saved corpus also replays in norva_tests (StoreCorpus).
#include "core/store_fuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!norva::store_text_round_trips(std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  return 0;
}
