/*
 * Judges and builds names from their text alone, without looking at the disk, so the answers hold
 * for files that are missing or already deleted.
 */
#include "common/file_names.h"

#include <algorithm>

namespace qb::common {

bool is_hidden_name(std::string_view component) { return component.starts_with('.'); }

bool is_prompt_file_name(std::string_view file_name) {
  // The last dot decides: "a.md.bak" has the extension "bak" and is refused.
  size_t dot = file_name.rfind('.');
  if (is_hidden_name(file_name) || dot == std::string_view::npos) return false;
  std::string extension(file_name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension == "md" || extension == "markdown";
}

std::string hidden_temporary_prefix(std::string_view name) { return "." + std::string(name); }

}  // namespace qb::common
