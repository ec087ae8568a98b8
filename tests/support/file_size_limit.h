// Runs a piece of a test as if the disk filled up: in a child process whose
// files cannot grow past a limit (RLIMIT_FSIZE, with SIGXFSZ ignored, so a
// write past it fails with "File too large"). Needs no privileges.
#pragma once

#include <cstddef>
#include <functional>

namespace qb::test {

// Runs `body` in a forked child whose files may hold at most `bytes` bytes
// and returns what it returned; false when the child did not end normally.
// Call it while the test runs no other threads.
bool with_file_size_limit(size_t bytes, const std::function<bool()>& body);

}  // namespace qb::test
