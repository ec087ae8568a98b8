/*
 * Remembers which window last switched shortcut recording on, and switches it off when the page
 * watch reports that window's page gone. A dispatched call is noted first and then passed to the
 * wrapped dispatcher, so the note and the page watch are in place before the command runs. The
 * page callback holds the recorder weakly and does nothing once the recorder is gone.
 */
#include "launcher/recording_watch.h"

#include <mutex>
#include <optional>
#include <string>

namespace qb::launcher {

// Which window is recording.
struct RecordingWatch::Recorder {
  explicit Recorder(app_state::PromptManager prompts) : prompts(std::move(prompts)) {}

  // At most one label is held: a true replaces the noted window, and a false from any window
  // clears it.
  void noted(const std::string& label, bool recording) {
    std::lock_guard lock(mutex);
    recording_window = recording ? std::optional(label) : std::nullopt;
  }

  void page_gone(const std::string& label) {
    {
      std::lock_guard lock(mutex);
      // An empty optional differs from every label, so a page that goes while nothing is noted
      // leaves the flag alone.
      if (recording_window != label) return;
      recording_window.reset();
    }
    prompts.set_shortcut_recording(false);
  }

  app_state::PromptManager prompts;
  std::mutex mutex;
  std::optional<std::string> recording_window;
};

RecordingWatch::RecordingWatch(std::shared_ptr<shell::CommandDispatcher> commands, shell::Shell& shell,
                               app_state::PromptManager prompts)
    : commands_(std::move(commands)),
      recorder_(std::make_shared<Recorder>(std::move(prompts))),
      pages_(shell, [recorder = std::weak_ptr(recorder_)](const std::string& label) {
        if (auto alive = recorder.lock()) alive->page_gone(label);
      }) {}

shell::CommandMode RecordingWatch::mode(std::string_view command) const { return commands_->mode(command); }

bool RecordingWatch::newer_call_supersedes(std::string_view command) const {
  return commands_->newer_call_supersedes(command);
}

bool RecordingWatch::dispatch(shell::CommandCall call, shell::CommandReply reply) {
  if (call.command == "set_shortcut_recording_state" && call.args.is_object()) {
    auto recording = call.args.find("recording");
    if (recording != call.args.end() && recording->is_boolean()) {
      recorder_->noted(call.window_label, *recording);
      if (*recording) pages_.watch(call.window_label);
    }
  }
  return commands_->dispatch(std::move(call), std::move(reply));
}

}  // namespace qb::launcher
