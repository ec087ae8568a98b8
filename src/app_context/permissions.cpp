/*
 * Decides by look-up whether a window label may call a command and whether the opener may take a
 * URL. Both row tables are binary-searched by command, so they must be sorted; the table keeps
 * spans, and their arrays must outlive it. What is not listed is refused.
 */
#include "app_context/permissions.h"

#include <algorithm>

namespace qb::app_context {
namespace {

const PermissionRow* find_row(std::span<const PermissionRow> rows, std::string_view command) {
  auto it = std::lower_bound(rows.begin(), rows.end(), command,
                             [](const PermissionRow& row, std::string_view key) { return row.command < key; });
  return it != rows.end() && it->command == command ? &*it : nullptr;
}

bool row_names(const PermissionRow* row, std::string_view label) {
  return row && std::find(row->labels.begin(), row->labels.end(), label) != row->labels.end();
}

}  // namespace

PermissionTable::PermissionTable(std::span<const PermissionRow> granted, std::span<const PermissionRow> denied,
                                 std::span<const std::string_view> opener_allowed_urls)
    : granted_(granted), denied_(denied), opener_urls_(opener_allowed_urls) {}

bool PermissionTable::allows(std::string_view label, std::string_view command) const {
  // A denial outweighs a grant for the same label, and a command without a row in `granted_` is
  // refused.
  return !row_names(find_row(denied_, command), label) && row_names(find_row(granted_, command), label);
}

common::Status PermissionTable::check(std::string_view label, std::string_view command) const {
  if (allows(label, command)) return {};
  return std::unexpected(not_allowed_text(command));
}

bool PermissionTable::opener_allows(std::string_view url) const {
  for (std::string_view pattern : opener_urls_) {
    const size_t star = pattern.find('*');
    // Only the text before the first star counts: "tel:*" accepts whatever starts with "tel:". A
    // pattern without a star must match in full.
    if (star == std::string_view::npos ? url == pattern : url.starts_with(pattern.substr(0, star))) return true;
  }
  return false;
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace qb::app_context
