/*
 * Ties the command names the page sends to the functions that answer them and to the way they run.
 * The dispatcher scans these rows for an exact name, so a body declared in commands.h is out of
 * the page's reach until it has a row here. The run kind settles two things at once: how the
 * bridge delivers the call, and whether the body runs inside `dispatch` or as a runtime task. If
 * two rows share a name, the first one wins.
 */
#include "commands/commands.h"

namespace qb::commands {

std::span<const CommandEntry> command_table() {
  using namespace commands;
  // Static because the returned span only points at these rows and the dispatcher keeps it; a
  // plain local array would be gone on return. The name is the page's spelling and may differ from
  // the function's: `getEnhancerMode` runs `get_enhancer_mode`, while a call by that second name
  // finds no row.
  static constexpr CommandEntry kCommands[] = {
      {"get_app_mode", Runs::Sync, get_app_mode},
      {"set_app_mode", Runs::Sync, set_app_mode},
      {"getEnhancerMode", Runs::Sync, get_enhancer_mode},
      {"setEnhancerMode", Runs::Sync, set_enhancer_mode},
      {"get_vault_state", Runs::Sync, get_vault_state},
      {"set_vault_directory", Runs::Sync, set_vault_directory},
      {"rescan_vault", Runs::Async, rescan_vault},  // long: the other commands go on meanwhile
      {"open_vault_in_finder", Runs::Sync, open_vault_in_finder},
      {"reveal_file_in_finder", Runs::Sync, reveal_file_in_finder},
      {"search_prompts", Runs::SyncLatestWins, search_prompts},
      {"toggle_favorite_vault", Runs::Sync, toggle_favorite_vault},
      {"increment_usage_vault", Runs::Sync, increment_usage_vault},
      {"get_full_prompt_body", Runs::Sync, get_full_prompt_body},
      {"get_prompt_file", Runs::Sync, get_prompt_file},
      {"create_vault_file", Runs::Sync, create_vault_file},
      {"update_vault_file", Runs::Sync, update_vault_file},
      {"delete_vault_file", Runs::Sync, delete_vault_file},
      {"migrate_from_database", Runs::Sync, migrate_from_database},
      {"detect_migration_status", Runs::Sync, detect_migration_status},
      {"get_legacy_prompt_count", Runs::Sync, get_legacy_prompt_count},
      {"rollback_migration", Runs::Sync, rollback_migration},
      {"restore_previous_app", Runs::OnArrival, restore_previous_app},
      {"forget_previous_app", Runs::OnArrival, forget_previous_app},
      // In arrival order: a hold let go and the quit after it.
      {"hold_quit", Runs::OnArrival, hold_quit},
      {"quit_app", Runs::OnArrival, quit_app},
      {"create_prompt", Runs::Async, create_prompt},
      {"update_prompt", Runs::Async, update_prompt},
      {"delete_prompt", Runs::Async, delete_prompt},
      {"toggle_favorite", Runs::Async, toggle_favorite},
      {"increment_usage", Runs::Async, increment_usage},
      {"get_prompt_state", Runs::Async, get_prompt_state},
      {"set_global_shortcut", Runs::Async, set_global_shortcut},
      {"get_global_shortcut", Runs::Async, get_global_shortcut},
      {"set_shortcut_recording_state", Runs::Async, set_shortcut_recording_state},
      {"read_changelog", Runs::Async, read_changelog},
      {"track_event", Runs::Async, track_event},
      {"enhance_prompt", Runs::Async, enhance_prompt},
  };
  // The span takes its length from the array, so a new row needs no count changed.
  return kCommands;
}

}  // namespace qb::commands
