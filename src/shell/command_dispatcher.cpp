/*
 * Gives a call its single answer: all copies of a reply share one state, which forwards the first
 * result and, if destroyed unanswered, rejects the call.
 */
#include "shell/command_dispatcher.h"

#include <atomic>

namespace qb::shell {

struct CommandReply::State {
  std::string command;
  Sender sender;
  std::atomic<bool> answered{false};

  void send(bool ok, nlohmann::ordered_json value) {
    // Reads and sets the flag in one step, so of two racing threads only one sends.
    if (answered.exchange(true)) return;
    sender(ok, std::move(value));
  }
  ~State() {
    if (!answered) sender(false, "Command " + command + " did not reply");
  }
};

CommandReply::CommandReply(std::string command, Sender sender) : state_(std::make_shared<State>()) {
  state_->command = std::move(command);
  state_->sender = std::move(sender);
}

void CommandReply::ok(nlohmann::ordered_json value) const { state_->send(true, std::move(value)); }
void CommandReply::error(nlohmann::ordered_json value) const { state_->send(false, std::move(value)); }
bool CommandReply::answered() const { return state_->answered; }

}  // namespace qb::shell
