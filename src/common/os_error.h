// The text of an operating-system error: "No such file or directory (os error 2)".
#pragma once

#include <string>
#include <system_error>

namespace qb::common {

std::string os_error_text(int error_number);
inline std::string os_error_text(const std::error_code& ec) { return os_error_text(ec.value()); }

}  // namespace qb::common
