// Quillbeacon, the desktop program: the launcher's start-up on the GTK shell,
// which serves the embedded web pages. "--automation" lets WebKitWebDriver
// drive the program.
#include <algorithm>
#include <string>
#include <vector>

#include "launcher/startup.h"
#include "platform/gtk/gtk_shell.h"

const qb::platform::AssetTable& ui_pages();

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();
  qb::lib::run(argc, argv, {ui_pages(), [&](qb::platform::AppContext context) {
                              return qb::platform::make_gtk_shell(std::move(context), {args, automation});
                            }});
}
