// The running application as the launcher's window tasks, menus, tray and
// start-up reach it: the window shell, the runtime that the tasks run on,
// the services once the setup has made them, and what quitting waits for.
// A cheap value of references, all of which live until the process ends.
#pragma once

#include "launcher/quitting.h"
#include "launcher/services_gate.h"
#include "runtime/runtime.h"
#include "shell/shell.h"

namespace qb::launcher {

struct RunningApp {
  shell::Shell& shell;
  runtime::Runtime& runtime;
  ServicesGate& services;
  Quitting& quitting;
};

}  // namespace qb::launcher
