// Which "plugin:" commands a window may call, resolved at build time from
// app/permissions.json into one fixed table.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qb::app_context {

struct PermissionRow {
  std::string_view command;                  // "plugin:window|hide"
  std::span<const std::string_view> labels;  // windows granted the command
};

class PermissionTable {
 public:
  // `granted` sorted by command; `denied` likewise (empty in this application).
  PermissionTable(std::span<const PermissionRow> granted, std::span<const PermissionRow> denied,
                  std::span<const std::string_view> opener_allowed_urls);

  // Whether the page of the window `label` may call `command`.
  bool allows(std::string_view label, std::string_view command) const;
  // Ok, or "Command <command> not allowed by ACL".
  common::Status check(std::string_view label, std::string_view command) const;

  std::span<const PermissionRow> granted() const { return granted_; }
  std::span<const PermissionRow> denied() const { return denied_; }
  // The opener's URL patterns ("https://*"); "*" matches any rest.
  std::span<const std::string_view> opener_allowed_urls() const { return opener_urls_; }
  bool opener_allows(std::string_view url) const;

 private:
  std::span<const PermissionRow> granted_, denied_;
  std::span<const std::string_view> opener_urls_;
};

// "Command <command> not allowed by ACL".
std::string not_allowed_text(std::string_view command);

// The application's table (generated).
const PermissionTable& app_permissions();

}  // namespace qb::app_context
