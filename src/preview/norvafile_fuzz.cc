// libFuzzer target for the norvafile URL decoder and Range parser:
//   cmake -S . -B build-fuzz -G Ninja -DNORVA_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++
//   -DCMAKE_C_COMPILER=clang cmake --build build-fuzz --target norvafile_fuzz
//   ./build-fuzz/norvafile_fuzz tests/fuzz/corpus/norvafile
// The saved corpus also replays in norva_tests (NorvafileFuzzCorpus).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "preview/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto broken =
      preview::check_norvafile_parsers(std::string_view(reinterpret_cast<const char*>(data), size));
  if (broken) {
    std::fprintf(stderr, "norvafile parsers: %s\n", broken->c_str());
    __builtin_trap();
  }
  return 0;
}
