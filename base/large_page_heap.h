// The heaps of a process that lives for one short piece of work whose time
// goes mostly to filling fresh memory (the prompt hook loading the model on
// its first thread while a second one reads the index): the first thread
// allocates from the main heap and the first thread started after the call
// from a second heap, so that neither waits for the other's allocations;
// threads started later take whichever of the two is free when they first
// allocate. Blocks up to 32 MiB included. Each heap is grown at once by
// `step` bytes where it is set up, and that stretch is advised to be backed
// by 2 MiB pages where the system has them, so that filling it faults once
// per large page rather than once per 4 KiB one; nothing is given back to the
// system before the process ends. Untouched, a stretch costs no memory.
//
// glibc's allocator. heap_in_large_pages: call it before the process starts
// any thread; not thread-safe. second_heap_in_large_pages: call it on the
// first thread started after that, before the thread allocates anything.
// Where a heap cannot grow in place (or the system has no large pages),
// allocation works as before, in small pages.
#pragma once

#include <cstddef>

namespace vorn {

// Whether the main heap's stretch was advised (false: it stays in small
// pages).
bool heap_in_large_pages(size_t step);

// The same for the second heap, from the thread that sets it up.
bool second_heap_in_large_pages(size_t step);

}  // namespace vorn
