#include "commands/dispatcher.h"

#include <algorithm>

namespace qb::commands {

Dispatcher::Dispatcher(std::span<const CommandEntry> table, const ManagedState& state, runtime::Runtime& runtime,
                       AppHandle* app)
    : table_(table), state_(state), runtime_(runtime), app_(app) {}

const CommandEntry* Dispatcher::find(std::string_view name) const {
  auto entry = std::find_if(table_.begin(), table_.end(), [&](const CommandEntry& e) { return e.name == name; });
  return entry == table_.end() ? nullptr : &*entry;
}

shell::CommandMode Dispatcher::mode(std::string_view command) const {
  const CommandEntry* entry = find(command);
  const bool on_main = entry && (entry->runs == Runs::Async || entry->runs == Runs::OnArrival);
  return on_main ? shell::CommandMode::Asynchronous : shell::CommandMode::Synchronous;
}

bool Dispatcher::newer_call_supersedes(std::string_view command) const {
  const CommandEntry* entry = find(command);
  return entry && entry->runs == Runs::SyncLatestWins;
}

bool Dispatcher::dispatch(shell::CommandCall call, shell::CommandReply reply) {
  const CommandEntry* entry = find(call.command);
  if (!entry) return false;

  auto run = [body = entry->body, invocation = std::make_shared<Invocation>(std::move(call), state_, app_,
                                                                           std::move(reply))] { body(*invocation); };
  if (entry->runs == Runs::Async) runtime_.post(std::move(run));
  else run();
  return true;
}

}  // namespace qb::commands
