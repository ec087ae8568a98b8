/*
 * Attaches one event handler per window and reports through `page_gone`. The handlers share
 * ownership of the state, so they stay valid after the `PageWatch` is gone; the shell is held by
 * reference and must outlive them.
 */
#include "launcher/page_watch.h"

#include <mutex>
#include <set>

namespace qb::launcher {

struct PageWatch::State {
  shell::Shell& shell;
  std::function<void(const std::string& label)> page_gone;
  std::mutex mutex;
  std::set<std::string> watched;
};

PageWatch::PageWatch(shell::Shell& shell, std::function<void(const std::string& label)> page_gone)
    : state_(std::make_shared<State>(shell, std::move(page_gone))) {}

void PageWatch::watch(const std::string& label) {
  {
    std::lock_guard lock(state_->mutex);
    // Marking the label before the lookup keeps two simultaneous calls from both attaching a
    // handler.
    if (!state_->watched.insert(label).second) return;
  }
  auto window = state_->shell.window(label);
  if (!window) {
    std::lock_guard lock(state_->mutex);
    state_->watched.erase(label);
    return;
  }
  window->on_event([state = state_, label](const shell::WindowEvent& event) {
    if (!shell::ends_page(event)) return;
    if (std::holds_alternative<shell::WindowDestroyed>(event)) {
      // A window made later under the same label needs a handler of its own.
      std::lock_guard lock(state->mutex);
      state->watched.erase(label);
    }
    // Called without the mutex, so the callback may call `watch` again.
    state->page_gone(label);
  });
}

}  // namespace qb::launcher
