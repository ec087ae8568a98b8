#include "analytics/backend_events.h"
#include "app_state/prompt_manager.h"
#include "commands/app_services.h"
#include "commands/commands.h"
#include "common/diagnostics.h"
#include "common/text.h"
#include "config_store/config_store.h"

namespace qb::commands {
void set_global_shortcut(Invocation& call) {
  auto args = call.take(arg::Text{"shortcut"});
  if (!args) return;
  auto& [shortcut] = *args;
  auto& app = call.services();
  auto& manager = app.prompts;
  if (common::trim_unicode_whitespace(shortcut).empty()) return call.fail("Shortcut cannot be empty");

  auto stored = manager.get_global_shortcut();
  std::string previous = stored.value_or(config_store::kDefaultShortcut);
  if (auto released = app.shell.global_shortcuts().unregister_all(); !released)
    common::log_error_line("Failed to unregister shortcuts: " + released.error());
  // A shortcut that cannot be grabbed is refused, and the previous one is put back.
  if (auto registered = app.register_global_shortcut(shortcut); !registered) {
    (void)app.register_global_shortcut(previous);
    return call.fail("Failed to register shortcut: " + registered.error());
  }

  // Saved and answered first: a slow analytics service must not hold back
  // a shortcut that is already active.
  call.send(manager.set_global_shortcut(shortcut));
  report_global_shortcut_changed(*manager.analytics(), manager.get_distinct_id(), stored, shortcut);
}

void get_global_shortcut(Invocation& call) {
  call.reply().ok(call.services().prompts.get_global_shortcut().value_or(config_store::kDefaultShortcut));
}

void set_shortcut_recording_state(Invocation& call) {
  auto args = call.take(arg::Boolean{"recording"});
  if (!args) return;
  call.services().prompts.set_shortcut_recording(std::get<0>(*args));
  call.reply().ok(nullptr);
}

void get_prompt_state(Invocation& call) {
  call.reply().ok(call.services().prompts.state());
}

}  // namespace qb::commands
