// Which URLs a page may have the opener open: the opener's allowed patterns
// of the permission table ("mailto:*", "tel:*", "http://*", "https://*"),
// matched after the scheme is lower-cased, so "HTTPS://…" counts as https
// and "FILE://…" is refused like "file://…".
#pragma once

#include <string>
#include <string_view>

#include "app_context/permissions.h"
#include "common/result.h"

namespace qb::app_context {

// The URL to open (its scheme in lower case), or why it is refused.
common::Result<std::string> url_in_opener_scope(std::string_view url, const PermissionTable& permissions);

}  // namespace qb::app_context
