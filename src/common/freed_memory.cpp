/*
 * Asks glibc to release free heap memory, ignoring whether any was.
 */
#include "common/freed_memory.h"

#include <malloc.h>

namespace qb::common {

void return_freed_memory() { (void)malloc_trim(0); }

}  // namespace qb::common
