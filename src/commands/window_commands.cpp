#include "commands/app_handle.h"
#include "commands/commands.h"
#include "commands/previous_app.h"

namespace qb::commands {

// Runs as the call arrives: a focus return the page asked for while hiding
// must never land after a later summon and take the focus from it.
void restore_previous_app(Invocation& call) {
  auto args = call.take(arg::App{}, arg::Service<PreviousApp>{});
  if (!args) return;
  auto& [app, previous] = *args;
  restore_previous_app_focus(*previous, app->shell.activation());
  call.reply().ok(nullptr);
}

}  // namespace qb::commands
