// What a command body may reach of the running application besides the
// shared services: the window shell and the pieces start-up made for the
// remote services and the global shortcut.
#pragma once

#include <functional>
#include <string>

#include "enhancer/enhancer.h"
#include "platform/shell.h"

namespace qb {
class HttpClient;
}

namespace qb::lib {

class AppHandle {
 public:
  platform::Shell& shell;
  HttpClient& http;
  EnhancerSettings enhancer;
  // Registers the launcher's shortcut with its handler. A failure is also
  // written to standard error, so callers that go on without a shortcut
  // need not report it again.
  std::function<platform::Status(const std::string& shortcut)> register_global_shortcut;
};

}  // namespace qb::lib
