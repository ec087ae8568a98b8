// The shell's desktop services: global shortcut, clipboard, opener, folder
// dialog, launch at login, updater. Handlers and answers arrive on the main
// thread unless said otherwise.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result.h"
#include "shell/main_thread.h"

namespace qb::shell {

enum class ShortcutState { Pressed, Released };

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // `shortcut` is in the app's notation ("Option+Command+P"); a key that is
  // taken or unknown fails with the cause.
  virtual common::Status register_shortcut(const std::string& shortcut, std::function<void(ShortcutState)> handler) = 0;
  virtual common::Status unregister_all() = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual common::Status write_text(const std::string& text) = 0;
};

class Opener {
 public:
  virtual ~Opener() = default;
  // Opens a URL with its default handler; never through a shell.
  virtual common::Status open_url(const std::string& url) = 0;
  virtual common::Status open_folder(const std::filesystem::path& folder) = 0;
  // Shows the file in the file manager (or opens its folder), never the file itself.
  virtual common::Status reveal(const std::filesystem::path& file) = 0;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Asks for a folder, over the window `parent_label`, opening at
  // `start_folder` (the home folder when none is given); `done` gets the
  // chosen folder, or none when the user cancelled.
  virtual void choose_folder(const std::string& parent_label, const std::optional<std::filesystem::path>& start_folder,
                             std::function<void(common::Result<std::optional<std::filesystem::path>>)> done) = 0;
  // Shows an error in a message window of its own (no window of the
  // program needs to be there): `heading`, then `text` below it. `closed`
  // runs once the user has closed it.
  virtual void show_error(const std::string& heading, const std::string& text, std::function<void()> closed) = 0;
};

class Autostart {
 public:
  virtual ~Autostart() = default;
  virtual common::Result<bool> is_enabled() = 0;
  virtual common::Status enable() = 0;
  virtual common::Status disable() = 0;
};

struct UpdateInfo {
  std::string version, notes, date;
  bool operator==(const UpdateInfo&) const = default;
};

struct DownloadProgress {
  enum class Kind { Started, Progress, Finished };
  Kind kind = Kind::Progress;
  std::optional<uint64_t> content_length;  // Started
  uint64_t chunk_length = 0;               // Progress
};

class Updater {
 public:
  virtual ~Updater() = default;
  // Runs off the main thread; `done` gets the newer release, or none.
  virtual void check(std::function<void(common::Result<std::optional<UpdateInfo>>)> done) = 0;
  // Downloads, verifies and installs the release found by the last check.
  virtual void download_and_install(std::function<void(const DownloadProgress&)> progress,
                                    std::function<void(common::Status)> done) = 0;
};

// Makes a shell's updater once the shell's main thread exists. The program's
// start-up gives one to the shell it builds: the updater sits above the shells.
using UpdaterFactory = std::function<std::unique_ptr<Updater>(MainThread& main_thread)>;

}  // namespace qb::shell
