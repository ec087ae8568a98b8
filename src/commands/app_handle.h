// What a command body may reach of the running application besides the
// shared services: the window shell and the pieces start-up made for the
// remote services and the global shortcut.
#pragma once

#include <functional>
#include <string>

#include "enhancer/enhancer.h"
#include "shell/shell.h"

namespace qb::http_client {
class HttpClient;
}

namespace qb::commands {

class AppHandle {
 public:
  shell::Shell& shell;
  http_client::HttpClient& http;
  enhancer::EnhancerSettings enhancer;
  // Registers the launcher's shortcut with its handler. A failure is also
  // written to standard error, so callers that go on without a shortcut
  // need not report it again.
  std::function<common::Status(const std::string& shortcut)> register_global_shortcut;
};

}  // namespace qb::commands
