// Names for prompt files the page creates: a slug of the title, made unique
// in the vault's top folder with "-2", "-3", ...
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qb::vault_manager {

// Lower-cased; letters and digits kept, white space, "-" and "_" as single
// hyphens between words, everything else dropped; cut to at most 200 bytes
// at a character boundary; "untitled" when nothing is left.
std::string slugify(std::string_view title);

// "<slug>.md", or "<slug>-N.md" with the first N from 2 whose name is free
// in `folder` (a dangling link counts as taken).
std::string choose_free_file_name(const std::filesystem::path& folder, const std::string& slug);

}  // namespace qb::vault_manager
