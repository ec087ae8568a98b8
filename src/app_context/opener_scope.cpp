/*
 * Checks a URL against the opener's patterns by first finding its scheme, then lower-casing that
 * part alone and asking the permission table. A URL without a well-formed scheme is refused before
 * the table is asked.
 */
#include "app_context/opener_scope.h"

namespace qb::app_context {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":".
size_t scheme_length(std::string_view url) {
  if (url.empty() || !is_alpha(url[0])) return 0;
  for (size_t i = 1; i < url.size(); ++i) {
    const char c = url[i];
    if (c == ':') return i;
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
  }
  return 0;
}

}  // namespace

common::Result<std::string> url_in_opener_scope(std::string_view url, const PermissionTable& permissions) {
  const size_t length = scheme_length(url);
  std::string normal(url);
  for (size_t i = 0; i < length; ++i)
    if (normal[i] >= 'A' && normal[i] <= 'Z') normal[i] = static_cast<char>(normal[i] - 'A' + 'a');
  if (length == 0 || !permissions.opener_allows(normal))
    return std::unexpected("Not allowed to open the URL " + std::string(url) + ": it is outside the opener's scope");
  return normal;
}

}  // namespace qb::app_context
