// Launch at login through the XDG autostart folder: the entry
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop starts the program by its
// absolute path, quoted, with the single argument "--hidden", and names and
// shows it as its menu entry does.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "linux/xdg_paths.h"

namespace qb::linux {

// What the login item shows of the program, as its menu entry has it: the
// name, the one-line comment and the icon's name in the icon theme.
struct LoginItemText {
  std::string name, comment, icon;
};

// The entry's text. Fails for a relative path or one with control characters.
common::Result<std::string> autostart_entry(const LoginItemText& text, const std::filesystem::path& executable);

class XdgAutostart {
 public:
  XdgAutostart(std::string identifier, LoginItemText text, std::filesystem::path executable,
               EnvLookup env = process_env);

  // Enabled while the entry exists.
  common::Result<bool> is_enabled();
  // Writes the entry (creating the folder); a present entry is rewritten.
  common::Status enable();
  // Removes the entry; no entry is no error.
  common::Status disable();

 private:
  common::Result<std::filesystem::path> entry_path() const;

  std::string identifier_;
  LoginItemText text_;
  std::filesystem::path executable_;
  EnvLookup env_;
};

}  // namespace qb::linux
