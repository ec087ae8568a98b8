#include "commands/app_services.h"
#include "commands/commands.h"

namespace qb::commands {

void hold_quit(Invocation& call) {
  auto args = call.take(arg::Boolean{"held"});
  if (!args) return;
  call.services().hold_quit(call.window_label(), std::get<0>(*args));
  call.reply().ok(nullptr);
}

// Answered first: once the program ends, no answer reaches the page.
void quit_app(Invocation& call) {
  call.reply().ok(nullptr);
  call.services().quit();
}

}  // namespace qb::commands
