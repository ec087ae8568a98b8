// The command dispatcher: the one entry from the window shell's command
// bridge into the backend. It knows the command set, which commands run
// synchronously, and hands every call to its body exactly once.
#pragma once

#include <span>
#include <string_view>

#include "lib/invocation.h"
#include "lib/managed_state.h"
#include "runtime/runtime.h"

namespace qb::lib {

enum class Runs { Sync, Async };

using CommandBody = void (*)(Invocation&);

struct CommandEntry {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

class Dispatcher {
 public:
  // `table` must outlive the dispatcher.
  Dispatcher(std::span<const CommandEntry> table, const ManagedState& state, Runtime& runtime, AppHandle* app);

  // False when `name` is no command: nothing is answered, and the shell
  // rejects the call as not found. Otherwise the call is answered once:
  // before this returns for a synchronous command, from a runtime task for
  // an asynchronous one.
  bool dispatch(std::string_view name, Payload payload, Resolver resolver) const;

  // The text the shell answers for a name that is no command.
  static std::string not_found_text(std::string_view name);

 private:
  std::span<const CommandEntry> table_;
  const ManagedState& state_;
  Runtime& runtime_;
  AppHandle* app_;
};

}  // namespace qb::lib
