#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/panic.h"

namespace crash {

// Above this size the crash log moves aside to crash.log.1 before the next record.
inline constexpr std::uintmax_t kRotateAbove = 2'097'152;

// The label in each record's header.
inline constexpr std::string_view kVersionLabel = "v1.0.10";

// What the crash hook knows of one fatal error.
struct Fatal {
  std::string message;  // empty with has_message false: "non-string panic payload"
  bool has_message = true;
  norva::SourceLocation where;  // file empty: "unknown location"
  std::string backtrace;        // empty: captured now
};

// Installs the crash hook for every thread: the terminate handler and the fatal signals. The
// handlers that were installed before keep running after each record.
void install();

// Appends one record for a fatal error caught on the current thread (the runners call this for
// a body that died). Never fails.
void record(const Fatal& fatal);

// The record for a caught exception: a Panic keeps its location and stack.
Fatal fatal_from_current_exception();

// `~/.norva/logs/crash.log`; it follows the home folder, never NORVA_HOME.
std::filesystem::path log_path();

// Names the current thread in crash records (and for the system, up to 15 bytes).
void name_this_thread(std::string_view name);

// "main" for the main thread without another name, "unnamed" for other unnamed threads.
std::string this_thread_name();

// One record's text, as appended to the log.
std::string format_record(const Fatal& fatal, long long unix_seconds, std::string_view thread);

}  // namespace crash
