// Ends what a page told the backend once that page is gone. Some of a
// page's calls set state that outlasts them (a shortcut recording, a hold
// on quitting); when the window loads its page again, the page's web
// process ends or the window is destroyed, the page can no longer end that
// state itself, so the watch tells its owner to.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/shell.h"

namespace qb::launcher {

class PageWatch {
 public:
  // `page_gone` runs on the main thread with the label of the window whose
  // page went.
  PageWatch(shell::Shell& shell, std::function<void(const std::string& label)> page_gone);

  // From now on, tells each time the page of the window `label` goes; a
  // window is watched once, and a new window under a destroyed one's label
  // again. Nothing when there is no such window.
  void watch(const std::string& label);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace qb::launcher
