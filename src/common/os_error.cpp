/*
 * Joins the system's message and its number, such as 13 for EACCES.
 */
#include "common/os_error.h"

#include <cstring>

namespace qb::common {

std::string os_error_text(int error_number) {
  return std::string(std::strerror(error_number)) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace qb::common
