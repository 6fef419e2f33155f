#pragma once

#include <cstddef>
#include <string>

namespace norva {

// Blocks of a quarter megabyte and more (a note's text, a reply of many megabytes, the search
// tables) are mapped on their own and unmapped when freed. The allocator would otherwise raise
// that mark to the largest block ever freed, after which such blocks stay in the heap, where
// the index's long-lived records pin the pages around them.
void keep_large_blocks_mapped();

// Hands the heap's free pages back to the system, after a one-off step that frees about as much
// as it keeps (the search tables' making). Not between builds of the notes index: the next build
// would only fault the same pages in again.
void return_free_memory();

// Reserves room for `size` more bytes of `text` and asks for large pages under the room, which
// is about to be written through: each first touch of a small page costs a fault, and a reply of
// many megabytes takes thousands of them. Only the whole large pages inside the room are
// affected; a system without them ignores the request.
void reserve_in_large_pages(std::string& text, std::size_t size);

}  // namespace norva
