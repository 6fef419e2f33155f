/*
 * Turns a failure into a thrown Panic holding a message, a source position and the call stack as
 * text. The stack is captured in the exception's constructor, before the throw unwinds the frames
 * it should show.
 */
#include "core/panic.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace norva {

namespace {

// "binary(_ZN5norva3fooEv+0x12) [0x...]" -> "binary(norva::foo()+0x12) [0x...]"
std::string demangled_frame(const char* symbol) {
  std::string text(symbol);
  auto open = text.find('(');
  // The search starts at the parenthesis so that a plus sign in the binary's path is not taken for
  // the offset. A frame without a name, such as "binary(+0x12)", is returned as it is.
  auto plus = text.find('+', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || plus == std::string::npos || plus <= open + 1) return text;
  std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  // Names that are not mangled C++ ones, such as main, fail to demangle and keep the original
  // text.
  if (status != 0 || !name) return text;
  return text.substr(0, open + 1) + name.get() + text.substr(plus);
}

}  // namespace

std::string capture_backtrace(int skip_frames) {
  void* frames[64];
  int count = ::backtrace(frames, 64);
  // backtrace_symbols allocates the array and its strings as one block, so a single free releases
  // both. If it returns null, each frame prints as "?".
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string out;
  // Numbering restarts after the skipped frames: with 3 skipped, frame 3 prints as 0.
  for (int i = skip_frames; i < count; ++i) {
    out += "  ";
    out += std::to_string(i - skip_frames);
    out += ": ";
    out += symbols ? demangled_frame(symbols.get()[i]) : std::string("?");
    if (i + 1 < count) out += '\n';
  }
  return out;
}

Panic::Panic(std::string message, SourceLocation where)
    : std::runtime_error(std::move(message)),
      where_(std::move(where)),
      backtrace_(capture_backtrace(3)) {}

void panic(std::string message, const char* file, int line, int column) {
  throw Panic(std::move(message), SourceLocation{file ? file : "", line, column});
}

}  // namespace norva
