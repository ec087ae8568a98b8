// The command bridge and event transport between the pages and the backend,
// shared by every shell. The shell feeds it each message a page posts and
// gives it a way to run script in a window's page; the bridge answers the
// shell's own "plugin:" commands, checks the permission table, hands the
// application's commands to the dispatcher and delivers events.
//
// Everything here runs on the main thread, except `emit` and the replies,
// which may come from any thread and are posted there.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "app_context/app_context.h"
#include "common/prompt_size.h"
#include "common/result.h"
#include "shell/bridge/listeners.h"
#include "shell/command_dispatcher.h"
#include "shell/main_thread.h"
#include "shell/window.h"

namespace qb::runtime {
class SerialWorker;
}

namespace qb::shell {
class Shell;
}

namespace qb::shell::bridge {

// Events the shell sends to a window's own page.
inline constexpr std::string_view kFocusEvent = "window://focus";
inline constexpr std::string_view kBlurEvent = "window://blur";
inline constexpr std::string_view kCloseRequestedEvent = "window://close-requested";

// A focus loss names the showing it ended (`Window::times_shown`), and
// whether the focus went to another window of the program.
inline nlohmann::ordered_json blur_payload(std::uint64_t times_shown, bool to_own_window) {
  return {{kTimesShownKey, times_shown}, {"toOwnWindow", to_own_window}};
}

// Limits of one message a page posts; a message over either is refused
// unread. The largest real message is the save of a prompt, whose text is
// at most a prompt file's size: written as JSON, where a control character
// takes six bytes ("\u0001"), any prompt the program reads fits, with room
// for the rest of the message. Arguments nest a few levels; 64 keeps every
// walk over a message (copies, replies, event deliveries, all recursive)
// far from the end of a thread's stack.
inline constexpr size_t kMaxMessageBytes = 6 * common::kMaxPromptFileBytes + 1024 * 1024;
inline constexpr int kMaxMessageDepth = 64;

class PageBridge {
 public:
  using RunScript = std::function<void(const std::string& window_label, const std::string& script)>;
  using Respond = std::function<void(std::string envelope)>;

  // `context` (the shell's) answers the permission checks and the "plugin:app" commands.
  PageBridge(Shell& shell, const app_context::AppContext& context, MainThread& main_thread, RunScript run_script);
  ~PageBridge();  // joins the request thread; pending synchronous calls are rejected
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  void set_dispatcher(std::shared_ptr<CommandDispatcher> dispatcher);

  // One message `{"cmd": …, "args": {…}}` from the page of `window_label`.
  // `own_page` tells whether that page came from the app's own scheme. A
  // message over the limits above is answered "Command message refused: …".
  // `respond` gets the envelope exactly once, on the main thread.
  void handle(const std::string& window_label, bool own_page, std::string_view message, Respond respond);

  // Sends an event to the pages: to every listener of `event` when `target`
  // is none, else to listeners on `target` and listeners from anywhere.
  // Callable from any thread; never waits.
  void emit(std::string event, std::optional<std::string> target, nlohmann::ordered_json payload);

  // Whether the page of `window_label` listens to `event` (main thread).
  bool page_listens(const std::string& window_label, std::string_view event) const;
  // Drops the listeners of a window that is gone or reloads, and stops its
  // superseding calls still waiting (main thread).
  void forget_window(const std::string& window_label);

 private:
  void run_app_command(CommandCall call, CommandReply reply);
  // Stops the earlier calls of `command` from the window and gives the
  // token of the one arriving now.
  std::stop_token supersede_earlier_calls(const std::string& window_label, const std::string& command);

  Shell& shell_;
  const app_context::AppContext& context_;
  MainThread& main_;
  mutable std::mutex dispatcher_mutex_;
  std::shared_ptr<CommandDispatcher> dispatcher_;
  std::unique_ptr<runtime::SerialWorker> requests_;
  Listeners listeners_;
  // The newest call of each superseding command, by window and command.
  std::map<std::pair<std::string, std::string>, std::stop_source> latest_calls_;
};

}  // namespace qb::shell::bridge
