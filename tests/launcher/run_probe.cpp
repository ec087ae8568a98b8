// The program's start on the headless shell, for the tests of `run`. Prints
// ENHANCER_API_BASE and GTK_MODULES as the shell is built (after ".env" was
// read), waits for the setup to register the shortcut, prints the shell's
// operations, shows the launcher from the tray, moves it to 700,90 and at
// once quits through the tray menu; or, when the setup shows an error
// instead, prints "shown: <heading>" and its text and closes it once its
// standard input has a line or ends.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "launcher/startup.h"
#include "shell/headless/headless_shell.h"

namespace {

using qb::shell::headless::HeadlessShell;

bool setup_done(const qb::shell::headless::HeadlessShell& shell) {
  for (const auto& op : shell.operations())
    if (op.starts_with("shortcut.register")) return true;
  return false;
}

bool main_visible(qb::shell::headless::HeadlessShell& shell) {
  auto main = shell.window("main");
  auto visible = main ? main->is_visible() : qb::common::Result<bool>(false);
  return visible && *visible;
}

template <class Condition>
void wait_until(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!condition() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void quit_when_set_up(qb::shell::headless::HeadlessShell& shell) {
  wait_until([&] { return setup_done(shell) || !shell.shown_errors().empty(); });
  if (auto errors = shell.shown_errors(); !errors.empty()) {
    for (const auto& [heading, text] : errors) std::printf("shown: %s\n%s\n", heading.c_str(), text.c_str());
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    shell.close_shown_errors();
    return;
  }
  for (const auto& op : shell.operations()) std::printf("%s\n", op.c_str());
  std::fflush(stdout);
  shell.choose_tray_item("tray_toggle");
  wait_until([&] { return main_visible(shell); });
  // Still within its save delay when the quit comes.
  shell.move_by_user("main", {700, 90});
  shell.choose_tray_item("tray_quit");
}

}  // namespace

int main(int argc, char** argv) {
  static const qb::app_context::AssetTable no_pages({}, {}, {});
  const qb::launcher::Program program{
      no_pages,
      [](qb::app_context::AppContext context,
         qb::shell::UpdaterFactory) -> qb::common::Result<std::unique_ptr<qb::shell::Shell>> {
        for (const char* name : {"ENHANCER_API_BASE", "GTK_MODULES"}) {
          const char* value = std::getenv(name);
          std::printf("%s=%s\n", name, value ? value : "");
        }
        auto shell = std::make_unique<qb::shell::headless::HeadlessShell>(std::move(context));
        shell->set_monitors({{"DP-1", {0, 0}, {1920, 1080}, {{0, 0}, {1920, 1080}}, 1.0}});
        std::thread(quit_when_set_up, std::ref(*shell)).detach();
        return shell;
      },
      "", "127.0.0.1:9"};
  qb::launcher::run(argc, argv, program);
}
