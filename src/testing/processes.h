#pragma once

#include <sys/types.h>

namespace testing_support {

// Whether `pid` runs and is not a zombie waiting to be reaped.
bool process_alive(pid_t pid);

}  // namespace testing_support
