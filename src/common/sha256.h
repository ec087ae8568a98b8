// SHA-256 digests, as lower-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace qb::common {

std::string sha256_hex(std::string_view bytes);

}  // namespace qb::common
