#pragma once

namespace murel {

// How the process's heap is set up for the large loads (the sign-in's answers run to megabytes) and given
// back after them. Both do nothing where the C library offers no such calls.

// Called first thing in main, before any thread starts. Every thread then allocates from one heap, large
// blocks come from that heap rather than from fresh mappings, and the heap reserves room ahead, asking
// the system for huge pages over it: touching fresh memory page by page costs far more than the decoding
// that fills it, and a huge page is one fault for two megabytes.
void prepareHeapForLoads();

// Hands the pages that freed memory leaves behind back to the system, and withdraws the huge page request
// so that what stays resident is what is in use.
void releaseFreedMemory();

} // namespace murel
