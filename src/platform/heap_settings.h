#pragma once

namespace morrowtide {

// Sets the C heap up for the chart queries' large, short-lived buffers: memory freed by one
// query stays in the process's heap for the next instead of going back to the system, whose
// fresh pages cost a page fault each on first touch. Blocks of up to 32 MiB (the largest the
// C library allows) come from the heap rather than from their own mappings, and free memory
// is not trimmed off the heap. Called once at the start of the runtime; calling it again
// changes nothing.
//
// Nothing trims the heap either: malloc_trim does nothing in this program, whoever calls it.
void keep_freed_memory_in_heap();

}  // namespace morrowtide
