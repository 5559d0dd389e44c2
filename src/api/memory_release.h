#pragma once

// Hands the pages that freed memory leaves behind back to the system. Large answers decoded on worker
// threads free their parse trees in the workers' own heaps, which the main thread never reuses; after a
// load they would stay resident for nothing. Does nothing where the C library offers no such call.
void releaseFreedMemory();
