#include "commands/previous_app.h"

#include <utility>

namespace qb::commands {

void PreviousApp::replace(std::optional<shell::FrontmostApp> app) {
  std::lock_guard lock(slot_->mutex);
  slot_->app = app;
}

std::optional<shell::FrontmostApp> PreviousApp::take() {
  std::lock_guard lock(slot_->mutex);
  return std::exchange(slot_->app, std::nullopt);
}

void capture_frontmost_app(PreviousApp& previous, shell::Activation& activation) {
  // With no active window the slot keeps what it had, so the focus still has
  // somewhere to go back to.
  if (auto frontmost = activation.frontmost_app(); frontmost && *frontmost) previous.replace(**frontmost);
}

void restore_previous_app_focus(PreviousApp& previous, shell::Activation& activation) {
  if (auto app = previous.take()) (void)activation.activate(*app);
}

}  // namespace qb::commands
