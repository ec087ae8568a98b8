/*
 * Looks a command up by name and runs its body, either in place or as a task on the services'
 * runtime. The bridge's questions about delivery and superseding are answered from the same table
 * rows that `dispatch` uses.
 */
#include "commands/dispatcher.h"

#include <algorithm>

namespace qb::commands {

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view command) {
  auto entry = std::find_if(table.begin(), table.end(), [&](const CommandEntry& e) { return e.name == command; });
  return entry == table.end() ? nullptr : &*entry;
}

shell::CommandMode command_mode(std::span<const CommandEntry> table, std::string_view command) {
  const CommandEntry* entry = find_command(table, command);
  const bool on_main = entry && (entry->runs == Runs::Async || entry->runs == Runs::OnArrival);
  return on_main ? shell::CommandMode::Asynchronous : shell::CommandMode::Synchronous;
}

bool newer_call_supersedes(std::span<const CommandEntry> table, std::string_view command) {
  const CommandEntry* entry = find_command(table, command);
  return entry && entry->runs == Runs::SyncLatestWins;
}

Dispatcher::Dispatcher(std::span<const CommandEntry> table, std::shared_ptr<AppServices> services)
    : table_(table), services_(std::move(services)) {}

shell::CommandMode Dispatcher::mode(std::string_view command) const { return command_mode(table_, command); }

bool Dispatcher::newer_call_supersedes(std::string_view command) const {
  // The qualifier is needed: inside the class the member of the same name hides the free function.
  return commands::newer_call_supersedes(table_, command);
}

bool Dispatcher::dispatch(shell::CommandCall call, shell::CommandReply reply) {
  // Looked up before `call` is moved into the invocation, name included.
  const CommandEntry* entry = find_command(table_, call.command);
  if (!entry) return false;

  // The closure shares ownership of the invocation, so arguments, services and reply outlive this
  // function when the body is posted. The pointer also lets a closure with const captures hand the
  // body a mutable `Invocation`.
  auto run = [body = entry->body,
              invocation = std::make_shared<Invocation>(std::move(call), services_, std::move(reply))] {
    body(*invocation);
  };
  if (entry->runs == Runs::Async) services_->runtime.post(std::move(run));
  else run();
  return true;
}

}  // namespace qb::commands
