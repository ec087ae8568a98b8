// The command dispatcher: the one entry from the window shell's command
// bridge into the backend. It knows the command set, which commands run
// synchronously, and hands every call to its body exactly once.
#pragma once

#include <span>
#include <string_view>

#include "commands/invocation.h"
#include "commands/managed_state.h"
#include "runtime/runtime.h"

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

class Dispatcher : public shell::CommandDispatcher {
 public:
  // `table` must outlive the dispatcher.
  Dispatcher(std::span<const CommandEntry> table, const ManagedState& state, runtime::Runtime& runtime, AppHandle* app);

  shell::CommandMode mode(std::string_view command) const override;
  bool newer_call_supersedes(std::string_view command) const override;

  // False when the name is no command: nothing is answered, and the shell
  // rejects the call as not found. Otherwise the call is answered once:
  // before this returns for a synchronous command, from a runtime task for
  // an asynchronous one.
  bool dispatch(shell::CommandCall call, shell::CommandReply reply) override;

 private:
  const CommandEntry* find(std::string_view name) const;

  std::span<const CommandEntry> table_;
  const ManagedState& state_;
  runtime::Runtime& runtime_;
  AppHandle* app_;
};

}  // namespace qb::commands
