// The running application's services, as every command body reaches them
// through `Invocation::services()`. Start-up makes the record complete
// before the command dispatcher exists, so no body ever finds a service
// missing. No member has a default: one left out where the record is made
// is a missing-initializer warning, an error in the checked build.
#pragma once

#include <functional>
#include <string>

#include "app_state/prompt_manager.h"
#include "commands/previous_app.h"
#include "common/result.h"
#include "enhancer/enhancer.h"
#include "runtime/runtime.h"
#include "shell/shell.h"
#include "vault_manager/vault_manager.h"

namespace qb::http_client {
class HttpClient;
}

namespace qb::commands {

struct AppServices {
  shell::Shell& shell;
  runtime::Runtime& runtime;
  http_client::HttpClient& http;
  enhancer::EnhancerSettings enhancer;
  app_state::PromptManager prompts;
  vault_manager::VaultManager vault;
  PreviousApp previous_app;
  // Registers the launcher's shortcut with its handler. A failure is also
  // written to standard error, so callers that go on without a shortcut
  // need not report it again.
  std::function<common::Status(const std::string& shortcut)> register_global_shortcut;
  // The page of the window `label` holds the quit while it has typed text
  // that quitting would lose, or lets it go (the launcher's `Quitting`).
  std::function<void(const std::string& label, bool held)> hold_quit;
  // Quits as the menus' "Quit Quillbeacon" does: asks the holding page first.
  std::function<void()> quit;
};

}  // namespace qb::commands
