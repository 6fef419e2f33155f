#pragma once

namespace norva {

// Hands the heap's free pages back to the system. A notes index build frees about as much as it
// keeps, spread over the arenas of the threads that read the notes, and the allocator would
// otherwise hold on to all of it for the life of the process.
void return_free_memory();

}  // namespace norva
