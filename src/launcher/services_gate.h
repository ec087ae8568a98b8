// The application's services once the setup has made them, and the pages'
// way to the commands, which need them.
//
// The gate is the shell's command dispatcher from the start. A call of a
// command that arrives before the setup opened it waits, and is handed to
// the dispatcher, in arrival order, as the setup opens the gate on the main
// thread (a waiting synchronous call runs there); a name that is no command
// is refused at once, as later. The
// window tasks run before the setup too (a later launch heard while the
// program starts shows the launcher): until the services exist they leave
// the placement, the focus memory and the toggle texts alone.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "commands/app_services.h"
#include "commands/dispatcher.h"

namespace qb::launcher {

class ServicesGate : public shell::CommandDispatcher {
 public:
  // `table` names the commands and how they run; it must outlive the gate.
  explicit ServicesGate(std::span<const commands::CommandEntry> table);

  // Null until the gate is open.
  std::shared_ptr<commands::AppServices> services() const;
  // Makes `services` current and hands the waiting calls, then every later
  // one, to `commands`. Once only.
  void open(std::shared_ptr<commands::AppServices> services, std::shared_ptr<shell::CommandDispatcher> commands);

  shell::CommandMode mode(std::string_view command) const override;
  bool newer_call_supersedes(std::string_view command) const override;
  bool dispatch(shell::CommandCall call, shell::CommandReply reply) override;

 private:
  struct Waiting {
    shell::CommandCall call;
    shell::CommandReply reply;
  };

  std::span<const commands::CommandEntry> table_;
  mutable std::mutex mutex_;
  std::shared_ptr<commands::AppServices> services_;
  std::shared_ptr<shell::CommandDispatcher> commands_;
  std::vector<Waiting> waiting_;
};

}  // namespace qb::launcher
