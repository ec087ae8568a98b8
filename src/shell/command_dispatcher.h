// What the command bridge hands to the application's command layer.
//
// The bridge answers the shell's own "plugin:" calls itself and hands every
// other call of a page to the dispatcher. The dispatcher says per command
// whether it runs synchronously: synchronous calls are dispatched one at a
// time, in arrival order, on the bridge's request thread (a slow one delays
// the next, no window freezes); asynchronous calls are dispatched on the main
// thread and must return at once, moving their work to the runtime.
//
// A command can also ask that a newer call supersede an older one: while
// typing, each keystroke's search makes the one before it pointless, and a
// stale search must not hold up the next.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace qb::shell {

struct CommandCall {
  std::string window_label;  // the calling page's window, fixed by the shell
  std::string command;
  nlohmann::ordered_json args;  // a JSON object (camel-case keys)
  // Stops once a newer call of the same command arrives from the same
  // window, for the commands the dispatcher says a newer call supersedes
  // (or once the window's page goes); never stops for any other.
  std::stop_token superseded = {};
};

// Sends the one answer to a call. Copies share the answer: the first `ok` or
// `error` is sent, later ones are ignored; when the last copy goes away
// unanswered the call is rejected with "Command <name> did not reply".
// Callable from any thread.
class CommandReply {
 public:
  using Sender = std::function<void(bool ok, nlohmann::ordered_json value)>;
  CommandReply(std::string command, Sender sender);

  void ok(nlohmann::ordered_json value) const;
  // An application command's error is a plain text (a JSON string).
  void error(nlohmann::ordered_json value) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

enum class CommandMode { Synchronous, Asynchronous };

class CommandDispatcher {
 public:
  virtual ~CommandDispatcher() = default;
  // Names that are no command may answer either; they are dispatched as synchronous.
  virtual CommandMode mode(std::string_view command) const = 0;
  // Whether a newer call of this synchronous command makes an older one,
  // still queued or running, pointless.
  virtual bool newer_call_supersedes(std::string_view command) const = 0;
  // False when `call.command` is none of the application's commands: the
  // reply is then left alone and the bridge rejects the call with
  // "Command <name> not found".
  virtual bool dispatch(CommandCall call, CommandReply reply) = 0;
};

}  // namespace qb::shell
