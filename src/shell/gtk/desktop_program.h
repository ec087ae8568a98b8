// The desktop program around the GTK shell, until the application's own
// start-up takes over: builds the context, opens the shell with `main`
// hidden, shows it unless "--hidden" was given, and runs the event loop
// until `main` is gone. "--automation" lets WebKitWebDriver drive it.
#pragma once

#include <memory>

#include "app_context/assets.h"
#include "shell/command_dispatcher.h"
#include "shell/services.h"

namespace qb::shell::gtk {

// Returns the exit status: 101 when the context cannot be built, 1 when the
// display cannot be opened.
int run_desktop_program(int argc, char** argv, const app_context::AssetTable& pages,
                        std::shared_ptr<CommandDispatcher> dispatcher, UpdaterFactory make_updater);

}  // namespace qb::shell::gtk
