#pragma once

#include <stdexcept>
#include <string>

#if defined(__clang__)
#define NORVA_CALLER_COLUMN __builtin_COLUMN()
#else
#include <source_location>
#define NORVA_CALLER_COLUMN static_cast<int>(std::source_location::current().column())
#endif

namespace norva {

// Where a fatal error was raised; file empty when unknown.
struct SourceLocation {
  std::string file;
  int line = 0;
  int column = 0;
};

// A fatal error raised on purpose, carrying where it was raised and the stack at that moment.
class Panic : public std::runtime_error {
 public:
  Panic(std::string message, SourceLocation where);
  const SourceLocation& where() const { return where_; }
  const std::string& backtrace() const { return backtrace_; }

 private:
  SourceLocation where_;
  std::string backtrace_;
};

// Raises a fatal error. The runners answer the call with its message; the crash log records it.
[[noreturn]] void panic(std::string message, const char* file = __builtin_FILE(),
                        int line = __builtin_LINE(), int column = NORVA_CALLER_COLUMN);

// The current thread's stack in the usual multi-line form, one frame a line.
std::string capture_backtrace(int skip_frames = 1);

}  // namespace norva
