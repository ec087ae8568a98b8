// The bodies of the application commands, one group per file. Each takes
// its arguments through the invocation and answers through it exactly once.
#pragma once

#include <span>

#include "commands/dispatcher.h"

namespace qb::commands {

// Every command with how it runs.
std::span<const CommandEntry> command_table();

// The vault and its prompt files (vault_commands.cpp).
void get_vault_state(Invocation& call);
void set_vault_directory(Invocation& call);
void rescan_vault(Invocation& call);
void open_vault_in_finder(Invocation& call);
void reveal_file_in_finder(Invocation& call);
void search_prompts(Invocation& call);
void toggle_favorite_vault(Invocation& call);
void increment_usage_vault(Invocation& call);
void get_full_prompt_body(Invocation& call);
void get_prompt_file(Invocation& call);
void create_vault_file(Invocation& call);
void update_vault_file(Invocation& call);
void delete_vault_file(Invocation& call);

// Settings modes and the changelog (settings_commands.cpp).
void get_app_mode(Invocation& call);
void set_app_mode(Invocation& call);
void get_enhancer_mode(Invocation& call);
void set_enhancer_mode(Invocation& call);
void read_changelog(Invocation& call);

// The one-time migration (migration_commands.cpp).
void detect_migration_status(Invocation& call);
void get_legacy_prompt_count(Invocation& call);
void migrate_from_database(Invocation& call);
void rollback_migration(Invocation& call);

// The global shortcut and the prompt state (shortcut_commands.cpp).
void set_global_shortcut(Invocation& call);
void get_global_shortcut(Invocation& call);
void set_shortcut_recording_state(Invocation& call);
void get_prompt_state(Invocation& call);

// The legacy prompt list (prompt_commands.cpp).
void create_prompt(Invocation& call);
void update_prompt(Invocation& call);
void delete_prompt(Invocation& call);
void toggle_favorite(Invocation& call);
void increment_usage(Invocation& call);

// Focus back to the application in front before the launcher, or that
// application forgotten when the user chose another (window_commands.cpp).
void restore_previous_app(Invocation& call);
void forget_previous_app(Invocation& call);

// Quitting without losing typed text (quit_commands.cpp).
void hold_quit(Invocation& call);
void quit_app(Invocation& call);

// Analytics and the enhancer (remote_commands.cpp).
void track_event(Invocation& call);
void enhance_prompt(Invocation& call);

}  // namespace qb::commands
