/*
 * Tracks which pages hold the quit and which one was asked, and runs the end on a thread of its
 * own. One mutex guards all of it, and is released before finishers run or threads are joined.
 */
#include "launcher/quitting.h"

#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace qb::launcher {

struct Quitting::State {
  explicit State(shell::Shell& shell) : shell(shell) {}

  void page_gone(const std::string& label) {
    std::lock_guard lock(mutex);
    holding.erase(label);
    // A question left open by a vanished page would make the next quit skip other holding pages.
    if (asked == label) asked.reset();
  }

  shell::Shell& shell;
  std::mutex mutex;
  std::set<std::string> holding;
  // The page a quit asked, until it answers.
  std::optional<std::string> asked;
  std::vector<std::function<void()>> finishers;
  // Its own thread: the runtime's workers may all be busy with long work.
  std::thread ending;
};

Quitting::Quitting(shell::Shell& shell)
    : state_(std::make_shared<State>(shell)),
      pages_(shell, [state = std::weak_ptr(state_)](const std::string& label) {
        // Window handlers can outlive this object; their late events then do nothing.
        if (auto alive = state.lock()) alive->page_gone(label);
      }) {}

Quitting::~Quitting() {
  std::thread ending;
  {
    std::lock_guard lock(state_->mutex);
    ending = std::move(state_->ending);
  }
  // Joined outside the lock, because a finisher that calls `hold` or `before_end` needs the mutex.
  if (ending.joinable()) ending.join();
}

void Quitting::hold(const std::string& label, bool held) {
  {
    std::lock_guard lock(state_->mutex);
    if (held)
      state_->holding.insert(label);
    else
      state_->holding.erase(label);
    if (state_->asked == label) state_->asked.reset();
  }
  if (held) pages_.watch(label);
}

std::optional<std::string> Quitting::page_to_ask() {
  std::lock_guard lock(state_->mutex);
  // Asked before and silent since: that page cannot answer.
  if (state_->holding.empty() || state_->asked) return std::nullopt;
  // One page is asked at a time, in label order: "editor" before "main".
  state_->asked = *state_->holding.begin();
  return state_->asked;
}

void Quitting::before_end(std::function<void()> finish) {
  std::lock_guard lock(state_->mutex);
  state_->finishers.push_back(std::move(finish));
}

void Quitting::end() {
  std::lock_guard lock(state_->mutex);
  // The thread stays joinable even after it has finished, so this also stops later calls.
  if (state_->ending.joinable()) return;
  // Finishers are copied here and run in the order added; one added later does not run.
  state_->ending = std::thread([state = state_, finishers = state_->finishers] {
    for (const auto& finish : finishers) finish();
    state->shell.exit(0);
  });
}

}  // namespace qb::launcher
