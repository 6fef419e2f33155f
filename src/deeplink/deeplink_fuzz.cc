// libFuzzer target for the deep-link recognisers and the URL-list listener:
//   cmake -S . -B build-fuzz -G Ninja -DNORVA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   -DCMAKE_C_COMPILER=clang cmake --build build-fuzz --target deeplink_fuzz
//   ./build-fuzz/deeplink_fuzz tests/fuzz/corpus/deeplink
// The saved corpus also replays in norva_tests (DeeplinkFuzzCorpus).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "deeplink/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto broken = deeplink::check_deeplink_recognisers(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (broken) {
    std::fprintf(stderr, "deep links: %s\n", broken->c_str());
    __builtin_trap();
  }
  return 0;
}
