// What quitting waits for, so that it never throws away what the user made.
//
// A page holds the quit while it has typed text that quitting would lose
// (the prompt editor's changed title or body). A quit then asks that page
// first, which lets the user decide and answers by holding again (the user
// keeps editing) or by quitting itself. Otherwise the program ends with
// status 0 once the work that must not be lost (the window geometry saves
// still waiting out their delay) has been done.
//
// A page that cannot answer (its web process crashed or hangs, it is still
// loading) never keeps the program from quitting: a page holds nothing
// until it says so, its hold ends with it (a reload, its web process ended,
// its window destroyed), and a quit asked for again while the page has not
// answered the last one ends the program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "launcher/page_watch.h"
#include "shell/shell.h"

namespace qb::launcher {

// Sent to the pages when a quit waits for the holding page's answer.
inline constexpr char kQuitRequestedEvent[] = "app://quit-requested";

class Quitting {
 public:
  explicit Quitting(shell::Shell& shell);
  // Waits for an end under way (a test's; the program ends before).
  ~Quitting();
  Quitting(const Quitting&) = delete;
  Quitting& operator=(const Quitting&) = delete;

  // The page of the window `label` holds the quit, or lets it go; either is
  // its answer to the quit it was asked about.
  void hold(const std::string& label, bool held);
  // The window whose page a quit must ask first, noted as asked; none when
  // the program may end now.
  std::optional<std::string> page_to_ask();

  // `finish` runs when the program ends, before it does, on a thread of the
  // end's own (never the main thread, which it may wait for).
  void before_end(std::function<void()> finish);
  // Runs what must be done before the end, then exits the shell with
  // status 0; once only.
  void end();

 private:
  struct State;
  std::shared_ptr<State> state_;
  PageWatch pages_;
};

}  // namespace qb::launcher
