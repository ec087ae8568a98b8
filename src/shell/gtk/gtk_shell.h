// The desktop shell: GTK 3 windows holding WebKitGTK web views on X11,
// serving the embedded pages through the app's own secure scheme.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app_context/app_context.h"
#include "shell/shell.h"

namespace qb::shell::gtk {

// The scheme of the app's own pages: quillbeacon://localhost/index.html.
inline constexpr std::string_view kAppScheme = "quillbeacon";

struct GtkShellOptions {
  std::vector<std::string> args;  // the program's arguments, for a relaunch
  // Lets WebKitWebDriver drive the views (the program's --automation).
  bool automation = false;
  // The updater behind "plugin:updater|…"; made when GTK runs.
  UpdaterFactory make_updater;
};

// Opens the X display and builds the shell with the context's windows
// (`main` hidden). Fails when no display can be opened.
common::Result<std::unique_ptr<Shell>> make_gtk_shell(app_context::AppContext context, GtkShellOptions options);

}  // namespace qb::shell::gtk
