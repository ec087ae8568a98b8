// The application that was in front before the launcher was shown, so the
// focus can go back to it: remembered by the launcher's window tasks, given
// back by them or by the page's `restore_previous_app` command.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "shell/desktop.h"

namespace qb::commands {

// A cheap handle, made empty by the setup; copies share one slot.
class PreviousApp {
 public:
  void replace(std::optional<shell::FrontmostApp> app);
  // The remembered application, leaving none.
  std::optional<shell::FrontmostApp> take();

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<shell::FrontmostApp> app;
  };
  std::shared_ptr<Slot> slot_ = std::make_shared<Slot>();
};

// Remembers the window in front now, which may be this program's settings
// window; with none active, or the launcher itself, the slot is unchanged.
void capture_frontmost_app(PreviousApp& previous, shell::Activation& activation);
// Activates the remembered application, if any, and forgets it. One that
// has gone meanwhile is not activated, without a message.
void restore_previous_app_focus(PreviousApp& previous, shell::Activation& activation);

}  // namespace qb::commands
