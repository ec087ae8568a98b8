// The largest prompt file the program reads: the parser skips a larger one,
// and every message of the page must have room for one that size.
#pragma once

#include <cstddef>

namespace qb::common {

// A larger prompt file is skipped, so one huge file can neither exhaust
// memory nor fail a whole re-index.
inline constexpr size_t kMaxPromptFileBytes = 4 * 1024 * 1024;

}  // namespace qb::common
