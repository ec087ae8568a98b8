/*
 * Answers the commands for two stored modes and for the changelog text. The four mode commands
 * hand a pointer to a config member to two shared helpers, so both settings use one way of reading
 * and one of storing. The changelog command works apart from the config store: it looks up a
 * bundled file, reads it and checks its encoding before answering.
 */
#include "app_state/prompt_manager.h"
#include "commands/app_services.h"
#include "commands/commands.h"
#include "common/file_io.h"
#include "common/text.h"
#include "config_store/config_store.h"

namespace qb::commands {
namespace {

using Field = std::optional<std::string> config_store::QuillbeaconConfig::*;

// `fallback` stands in only for a field that holds nothing; a stored empty text is returned as it
// is.
void reply_mode(Invocation& call, Field field, const char* fallback) {
  auto store = call.services().prompts.config_store();
  call.reply().ok(
      store.read([&](const config_store::QuillbeaconConfig& config) { return (config.*field).value_or(fallback); }));
}

void store_mode(Invocation& call, Field field) {
  auto args = call.take(arg::Text{"mode"});
  if (!args) return;
  auto& [mode] = *args;
  auto store = call.services().prompts.config_store();
  auto saved = store.update([&](config_store::QuillbeaconConfig& config) { config.*field = mode; });
  call.send(saved);
}

}  // namespace

void get_app_mode(Invocation& call) { reply_mode(call, &config_store::QuillbeaconConfig::app_mode, "search"); }
void set_app_mode(Invocation& call) { store_mode(call, &config_store::QuillbeaconConfig::app_mode); }
void get_enhancer_mode(Invocation& call) {
  reply_mode(call, &config_store::QuillbeaconConfig::enhancer_mode, "clarity");
}
void set_enhancer_mode(Invocation& call) { store_mode(call, &config_store::QuillbeaconConfig::enhancer_mode); }

void read_changelog(Invocation& call) {
  constexpr const char* kNotFound = "CHANGELOG.md not found in bundled resources or project root";
  auto resources = call.services().shell.paths().resource_dir();
  std::error_code ec;
  // With an error code passed, `exists` gives false instead of throwing, so a failed lookup ends
  // in the same answer.
  if (!resources || !std::filesystem::exists(*resources / "CHANGELOG.md", ec)) return call.fail(kNotFound);

  auto text = common::read_file_bytes(*resources / "CHANGELOG.md");
  if (!text) return call.fail("Failed to read CHANGELOG.md: " + text.error());
  // JSON text is UTF-8, so other bytes cannot be passed on as a string.
  if (!common::is_valid_utf8(*text))
    return call.fail("Failed to read CHANGELOG.md: stream did not contain valid UTF-8");
  call.reply().ok(*text);
}

}  // namespace qb::commands
