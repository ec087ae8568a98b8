// The running application as the launcher's window tasks, menus, tray and
// start-up reach it: the window shell, the managed state and the runtime
// that the tasks run on. A cheap value of references, all of which live
// until the process ends.
#pragma once

#include "commands/managed_state.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace qb::launcher {

struct RunningApp {
  shell::Shell& shell;
  commands::ManagedState& state;
  runtime::Runtime& runtime;
};

}  // namespace qb::launcher
