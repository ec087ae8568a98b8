#include "commands/app_services.h"
#include "commands/commands.h"
#include "commands/previous_app.h"
#include "shell/window.h"

namespace qb::commands {
namespace {

// What a focus loss asks for names the showing that lost the focus; once the
// window has been shown again since, the application remembered is the new
// showing's, and stays.
bool shown_again_since(const AppServices& app, const std::string& label, std::optional<int64_t> times_shown) {
  if (!times_shown) return false;
  auto window = app.shell.window(label);
  return window && static_cast<std::uint64_t>(*times_shown) != window->times_shown();
}

}  // namespace

// Runs as the call arrives: a focus return the page asked for while hiding
// must never land after a later summon and take the focus from it.
void restore_previous_app(Invocation& call) {
  auto& app = call.services();
  restore_previous_app_focus(app.previous_app, app.shell.activation());
  call.reply().ok(nullptr);
}

// The launcher hid because the user put the focus elsewhere: the focus
// stays there, and the window remembered is not given it later either.
void forget_previous_app(Invocation& call) {
  auto args = call.take(arg::OptionalInt{shell::kTimesShownKey});
  if (!args) return;
  auto& [times_shown] = *args;
  auto& app = call.services();
  if (!shown_again_since(app, call.window_label(), times_shown)) (void)app.previous_app.take();
  call.reply().ok(nullptr);
}

}  // namespace qb::commands
