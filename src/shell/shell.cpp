/*
 * Turns a service value into fixed text held in static storage, so the returned view stays valid
 * for the whole run.
 */
#include "shell/shell.h"

namespace qb::shell {

std::string_view service_name(Service service) {
  switch (service) {
    case Service::Clipboard: return "clipboard";
    case Service::Updater: return "updater";
    case Service::Process: return "process";
    case Service::Opener: return "opener";
    case Service::Autostart: return "autostart";
    case Service::GlobalShortcut: return "global-shortcut";
    case Service::Dialogs: return "dialogs";
    case Service::SingleInstance: return "single-instance";
  }
  // Reached only by a value outside the cases above.
  return "unknown";
}

}  // namespace qb::shell
