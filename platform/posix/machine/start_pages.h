// Giving back the pages of code and read-only data that only the door's start used.
#pragma once

namespace pc {

// Drops this process's mappings of the pages of its program and shared libraries that
// still hold just what their file holds (the segments without write access, page by
// page as /proc/self/pagemap tells them apart), so that a node waiting for a key holds
// only the pages its wait touches again. The pages stay in the page cache, shared with
// every other node; a dropped page that is needed again is mapped again on its first
// touch, from the same file. A page this process has its own copy of (code relocated in
// place, a debugger's breakpoint) is kept, as are the writable segments (RELRO among
// them) and the kernel's vDSO; without the page map nothing is dropped.
void release_start_pages();

}  // namespace pc
