/*
 * Answers the migration commands by finding the configuration folder and handing it to the
 * migration module or the legacy database. Arguments are taken before the folder is resolved, so a
 * bad argument is what the page hears about first. Both `take` and `config_dir` answer the call
 * when they fail, and the bodies then just return.
 */
#include <cstdlib>

#include "commands/app_services.h"
#include "commands/commands.h"
#include "legacy_db/database.h"
#include "linux/xdg_paths.h"
#include "migration/migration.h"
#include "paths/paths.h"
#include "vault_manager/path_rules.h"

namespace qb::commands {
namespace {

// The configuration folder, or the call is answered with why not.
std::optional<std::filesystem::path> config_dir(Invocation& call) {
  auto paths = paths::resolve_config_paths(call.services().shell.paths());
  if (!paths) {
    call.fail(paths.error());
    return std::nullopt;
  }
  return paths->config_dir;
}

// Migration and rollback both expand the vault path here, so the same text is resolved in the same
// way for each.
std::filesystem::path expanded(const std::string& vault_path) {
  return vault_manager::expand_home(vault_path, linux::process_env("HOME"));
}

}  // namespace

void detect_migration_status(Invocation& call) {
  if (auto dir = config_dir(call)) call.reply().ok(migration::detect_migration_status(*dir));
}

void get_legacy_prompt_count(Invocation& call) {
  auto dir = config_dir(call);
  if (!dir) return;
  auto file = *dir / "quillbeacon.db";
  // With an error code the status check does not throw. A missing file, or one whose status cannot
  // be read, is answered with null, which the page can tell apart from a count of 0.
  std::error_code ec;
  // Counting must never create the legacy database.
  if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) return call.reply().ok(nullptr);
  auto database = legacy_db::Database::open(file);
  if (!database) return call.fail(database.error());
  call.send(database->count_prompts());
}

void migrate_from_database(Invocation& call) {
  auto args = call.take(arg::Text{"vaultPath"});
  if (!args) return;
  auto& [vault_path] = *args;
  auto dir = config_dir(call);
  if (!dir) return;
  call.send(migration::migrate_from_database(expanded(vault_path), *dir));
}

void rollback_migration(Invocation& call) {
  auto args = call.take(arg::Text{"vaultPath"}, arg::Boolean{"cleanVault"});
  if (!args) return;
  auto& [vault_path, clean_vault] = *args;
  auto dir = config_dir(call);
  if (!dir) return;
  // The configuration folder goes first here but second in `migrate_from_database`. Both values
  // are paths, so a swap would not stand out.
  call.send(migration::rollback_migration(*dir, expanded(vault_path), clean_vault));
}

}  // namespace qb::commands
