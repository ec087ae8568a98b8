#include "launcher/recording_watch.h"

#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace qb::launcher {

// Which window is recording, and the windows whose events are watched.
struct RecordingWatch::Recorder : std::enable_shared_from_this<Recorder> {
  Recorder(shell::Shell& shell, app_state::PromptManager prompts) : shell(shell), prompts(std::move(prompts)) {}

  void noted(const std::string& label, bool recording) {
    {
      std::lock_guard lock(mutex);
      recording_window = recording ? std::optional(label) : std::nullopt;
      if (!recording || !watched.insert(label).second) return;
    }
    if (auto window = shell.window(label)) {
      window->on_event([self = shared_from_this(), label](const shell::WindowEvent& event) {
        self->window_event(label, event);
      });
    } else {
      std::lock_guard lock(mutex);
      watched.erase(label);
    }
  }

  void window_event(const std::string& label, const shell::WindowEvent& event) {
    const bool destroyed = std::holds_alternative<shell::WindowDestroyed>(event);
    if (!destroyed && !std::holds_alternative<shell::WindowPageLoaded>(event)) return;
    {
      std::lock_guard lock(mutex);
      // A window made later under the same label needs a handler of its own.
      if (destroyed) watched.erase(label);
      if (recording_window != label) return;
      recording_window.reset();
    }
    prompts.set_shortcut_recording(false);
  }

  shell::Shell& shell;
  app_state::PromptManager prompts;
  std::mutex mutex;
  std::optional<std::string> recording_window;
  std::set<std::string> watched;
};

RecordingWatch::RecordingWatch(std::shared_ptr<shell::CommandDispatcher> commands, shell::Shell& shell,
                               app_state::PromptManager prompts)
    : commands_(std::move(commands)), recorder_(std::make_shared<Recorder>(shell, std::move(prompts))) {}

shell::CommandMode RecordingWatch::mode(std::string_view command) const { return commands_->mode(command); }

bool RecordingWatch::newer_call_supersedes(std::string_view command) const {
  return commands_->newer_call_supersedes(command);
}

bool RecordingWatch::dispatch(shell::CommandCall call, shell::CommandReply reply) {
  if (call.command == "set_shortcut_recording_state" && call.args.is_object()) {
    auto recording = call.args.find("recording");
    if (recording != call.args.end() && recording->is_boolean()) recorder_->noted(call.window_label, *recording);
  }
  return commands_->dispatch(std::move(call), std::move(reply));
}

}  // namespace qb::launcher
