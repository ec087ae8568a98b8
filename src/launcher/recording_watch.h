// Ends a shortcut recording whose page went away: when the window that set
// the recording flag reloads its page, loses its web process or closes, the
// flag is cleared, so the global shortcut never stays dead. It sits in front
// of the command dispatcher, where it sees which window sets the flag.
#pragma once

#include <memory>

#include "app_state/prompt_manager.h"
#include "launcher/page_watch.h"
#include "shell/shell.h"

namespace qb::launcher {

class RecordingWatch : public shell::CommandDispatcher {
 public:
  RecordingWatch(std::shared_ptr<shell::CommandDispatcher> commands, shell::Shell& shell,
                 app_state::PromptManager prompts);

  shell::CommandMode mode(std::string_view command) const override;
  bool newer_call_supersedes(std::string_view command) const override;
  // Notes the window of each `set_shortcut_recording_state` call, then hands
  // every call on unchanged.
  bool dispatch(shell::CommandCall call, shell::CommandReply reply) override;

 private:
  struct Recorder;
  std::shared_ptr<shell::CommandDispatcher> commands_;
  std::shared_ptr<Recorder> recorder_;
  PageWatch pages_;
};

}  // namespace qb::launcher
