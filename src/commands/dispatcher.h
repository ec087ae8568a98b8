// The command dispatcher: the one entry from the window shell's command
// bridge into the backend. It knows the command set, which commands run
// synchronously, and hands every call to its body exactly once, with the
// application's services.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "commands/app_services.h"
#include "commands/invocation.h"

namespace qb::commands {

// `SyncLatestWins` runs synchronously, and a newer call from the same window
// supersedes one still queued or running (its body sees `superseded()`).
// `OnArrival` runs at once on the main thread as the call arrives, in order
// with the shell's own work there; its body must be quick.
enum class Runs { Sync, SyncLatestWins, OnArrival, Async };

using CommandBody = void (*)(Invocation&);

struct CommandEntry {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

// The entry of `command` in `table`, or null when it is no command.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view command);
// How the bridge delivers `command`: asynchronous (on the main thread) for
// `Async` and `OnArrival`, synchronous for the others and for names that are
// no command.
shell::CommandMode command_mode(std::span<const CommandEntry> table, std::string_view command);
// Whether `command` is `SyncLatestWins` in `table`.
bool newer_call_supersedes(std::span<const CommandEntry> table, std::string_view command);

class Dispatcher : public shell::CommandDispatcher {
 public:
  // `table` must outlive the dispatcher; asynchronous bodies run on the
  // services' runtime.
  Dispatcher(std::span<const CommandEntry> table, std::shared_ptr<AppServices> services);

  shell::CommandMode mode(std::string_view command) const override;
  bool newer_call_supersedes(std::string_view command) const override;

  // False when the name is no command: nothing is answered, and the shell
  // rejects the call as not found. Otherwise the call is answered once:
  // before this returns for a synchronous command, from a runtime task for
  // an asynchronous one.
  bool dispatch(shell::CommandCall call, shell::CommandReply reply) override;

 private:
  std::span<const CommandEntry> table_;
  std::shared_ptr<AppServices> services_;
};

}  // namespace qb::commands
