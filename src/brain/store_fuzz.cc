// Fuzz target for the store reader (libFuzzer). Its saved corpus, testdata/store_corpus, replays
// as the unit test StoreCorpus.EveryInputReadsBackOrFallsBack.
#include "brain/store_fuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!brain::store_text_round_trips(std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  return 0;
}
