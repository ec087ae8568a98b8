// Random version-4 UUIDs in lower-case hyphenated form.
#pragma once

#include <string>

namespace qb::common {

std::string random_uuid_v4();

}  // namespace qb::common
