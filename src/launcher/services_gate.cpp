/*
 * Queues calls of known commands until the services exist, then passes calls straight to the real
 * dispatcher. One mutex guards the services, the dispatcher and the queue, so a call either joins
 * the queue that `open` takes or sees the dispatcher.
 */
#include "launcher/services_gate.h"

#include <utility>

namespace qb::launcher {

ServicesGate::ServicesGate(std::span<const commands::CommandEntry> table) : table_(table) {}

std::shared_ptr<commands::AppServices> ServicesGate::services() const {
  std::lock_guard lock(mutex_);
  return services_;
}

void ServicesGate::open(std::shared_ptr<commands::AppServices> services,
                        std::shared_ptr<shell::CommandDispatcher> commands) {
  std::vector<Waiting> waiting;
  {
    std::lock_guard lock(mutex_);
    services_ = std::move(services);
    commands_ = commands;
    waiting = std::exchange(waiting_, {});
  }
  // Runs with the mutex released, because a command that asks the gate for `services()` on this
  // thread would otherwise lock it twice.
  for (auto& call : waiting) commands->dispatch(std::move(call.call), std::move(call.reply));
}

// Answered from the table, not the dispatcher, so it works before the gate is open.
shell::CommandMode ServicesGate::mode(std::string_view command) const {
  return commands::command_mode(table_, command);
}

bool ServicesGate::newer_call_supersedes(std::string_view command) const {
  return commands::newer_call_supersedes(table_, command);
}

bool ServicesGate::dispatch(shell::CommandCall call, shell::CommandReply reply) {
  std::shared_ptr<shell::CommandDispatcher> commands;
  {
    std::lock_guard lock(mutex_);
    if (!commands_) {
      if (!commands::find_command(table_, call.command)) return false;
      waiting_.push_back({std::move(call), std::move(reply)});
      return true;
    }
    commands = commands_;
  }
  return commands->dispatch(std::move(call), std::move(reply));
}

}  // namespace qb::launcher
