// Giving memory the process has freed back to the system.
//
// Work that allocates much on many threads (a full index, a reconciliation
// of a large vault) leaves its freed memory with the allocator's per-thread
// arenas, which keep it: the process stays as large as at its busiest.
#pragma once

namespace qb::common {

// Returns the free memory of every arena to the system.
void return_freed_memory();

// Calls `return_freed_memory` when it goes, so a guard declared first in a
// function returns what the function's other locals held, once they are gone.
class ReturnFreedMemoryOnExit {
 public:
  ReturnFreedMemoryOnExit() = default;
  ReturnFreedMemoryOnExit(const ReturnFreedMemoryOnExit&) = delete;
  ReturnFreedMemoryOnExit& operator=(const ReturnFreedMemoryOnExit&) = delete;
  ~ReturnFreedMemoryOnExit() { return_freed_memory(); }
};

}  // namespace qb::common
