// The heap of a process that lives for one short piece of work whose time
// goes mostly to filling fresh memory (the prompt hook loading the model):
// from the call on, every thread allocates from the one main heap (no heap
// of its own per thread), blocks up to 32 MiB included; the heap is grown at
// once by `step` bytes and that stretch is advised to be backed by 2 MiB
// pages where the system has them, so that filling it faults once per large
// page rather than once per 4 KiB one; and nothing is given back to the
// system before the process ends. Untouched, the stretch costs no memory.
//
// glibc's allocator. Call it before the process starts any thread; not
// thread-safe. Where the heap cannot grow in place (or the system has no
// large pages), allocation works as before, in small pages.
#pragma once

#include <cstddef>

namespace vorn {

// Whether the stretch was advised (false: the heap stays in small pages).
bool heap_in_large_pages(size_t step);

}  // namespace vorn
