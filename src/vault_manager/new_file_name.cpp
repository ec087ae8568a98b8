/*
 * Turns a prompt title into a file name that is still unused in its folder. `slugify` lowercases
 * the title and reduces it to letters, digits and single hyphens within a byte limit;
 * `choose_free_file_name` then adds the extension and, if needed, a number. Neither creates the
 * file.
 */
#include "vault_manager/new_file_name.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "common/text.h"

namespace qb::vault_manager {
namespace {

constexpr size_t kMostSlugBytes = 200;

bool is_kept(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string slugify(std::string_view title) {
  std::string lowered;
  icu::UnicodeString::fromUTF8(icu::StringPiece(title.data(), static_cast<int32_t>(title.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lowered);

  // Kept characters, with each run of separators (and anything dropped
  // between them) folded into one hyphen between words.
  std::string slug;
  // Written out only before the next kept character, so no hyphen leads or trails. `C++ & Rust!`
  // gives `c-rust`, while `Don't` gives `dont`, since a dropped character alone separates nothing.
  bool pending_hyphen = false;
  for (int32_t i = 0; i < static_cast<int32_t>(lowered.size());) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(lowered.data(), i, static_cast<int32_t>(lowered.size()), c);
    if (c < 0) continue;
    if (is_kept(c)) {
      if (pending_hyphen && !slug.empty()) slug.push_back('-');
      pending_hyphen = false;
      slug.append(lowered, static_cast<size_t>(start), static_cast<size_t>(i - start));
    } else if (c == '-' || c == '_' || common::is_unicode_whitespace(static_cast<char32_t>(c))) {
      pending_hyphen = true;
    }
  }
  // File names end at 255 bytes; the cut leaves room for "-N.md".
  slug = std::string(common::utf8_prefix(slug, kMostSlugBytes));
  while (slug.ends_with('-')) slug.pop_back();
  return slug.empty() ? "untitled" : slug;
}

std::string choose_free_file_name(const std::filesystem::path& folder, const std::string& slug) {
  auto taken = [&](const std::string& name) {
    std::error_code ec;
    // The link itself is examined, so even a dangling link counts as taken.
    return std::filesystem::exists(std::filesystem::symlink_status(folder / name, ec));
  };
  std::string name = slug + ".md";
  // Numbering starts at 2: `plan.md`, `plan-2.md`, `plan-3.md`.
  for (int n = 2; taken(name); ++n) name = slug + "-" + std::to_string(n) + ".md";
  return name;
}

}  // namespace qb::vault_manager
