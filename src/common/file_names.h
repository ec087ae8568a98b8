// What the names of files in a vault mean: which name a prompt file has,
// the one rule the indexer, the folder watcher and the migration share,
// and the names of the hidden temporaries written beside prompt files,
// which never are prompt files.
#pragma once

#include <string>
#include <string_view>

namespace qb::common {

// Whether a path component is hidden: it begins with ".". Nothing hidden is
// a prompt, nor is anything inside a hidden folder.
bool is_hidden_name(std::string_view component);

// Whether `file_name` (one path component) is a prompt file's name: not
// hidden, with the extension "md" or "markdown" in any ASCII case ("A.MD"
// and "b.markdown" yes; "e.", "md", ".md" and "f.mdx" no).
bool is_prompt_file_name(std::string_view file_name);

// How every hidden temporary named after `name` begins (`open_hidden_temporary`
// adds a random part and ".tmp"): hidden, so never a prompt file's name.
std::string hidden_temporary_prefix(std::string_view name);

}  // namespace qb::common
