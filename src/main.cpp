// Quillbeacon, the desktop program: the launcher's start-up on the GTK shell,
// which serves the embedded web pages. "--automation" lets WebKitWebDriver
// drive the program. Built into the library that bin/quillbeacon loads.
#include <algorithm>
#include <string>
#include <vector>

#include "launcher/startup.h"
#include "program_entry.h"
#include "shell/gtk/gtk_shell.h"

const qb::app_context::AssetTable& ui_pages();

void quillbeacon_main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  qb::launcher::run(
      argc, argv,
      {ui_pages(), [&](qb::app_context::AppContext context, qb::shell::UpdaterFactory make_updater) {
         return qb::shell::gtk::make_gtk_shell(std::move(context), {args, automation, std::move(make_updater)});
       }});
}
