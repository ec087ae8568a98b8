/*
 * Turns launch at login on and off by writing and removing one desktop entry, whose presence is
 * the only state kept. The query and both changes derive its path afresh through entry_path, so
 * they meet the same file only while the environment lookup gives the same answers. Enabling
 * builds the whole text first, so a rejected program path leaves the disk untouched, and then puts
 * the file in place through a temporary neighbour.
 */
#include "linux/xdg_autostart.h"

#include <system_error>

#include "common/file_io.h"
#include "common/os_error.h"

namespace qb::linux {
namespace {

// The desktop-entry rules for one Exec argument: quoted whole (a path may
// hold any reserved character), `"`, `` ` ``, `$` and `\` escaped inside the
// quotes, `%` doubled; then `\` escaped once more as the value is a string.
std::string exec_argument(std::string_view argument) {
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The second pass sees the backslashes the first one added: `$` has become `\$` and ends as
  // `\\$`, while a single backslash in the path ends as four. The order matters, since the reader
  // undoes the string escapes before the quoting.
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

common::Result<std::string> autostart_entry(const LoginItemText& text, const std::filesystem::path& executable) {
  if (!executable.is_absolute())
    return std::unexpected("the program path " + executable.string() + " is not absolute");
  // A newline in the path would end the Exec line and let the rest be read as another key. The
  // bytes are taken as unsigned so that those of UTF-8 names, 0x80 and up, are not negative and do
  // not fall below 0x20.
  for (unsigned char c : executable.native())
    if (c < 0x20 || c == 0x7f) return std::unexpected("the program path holds a control character");
  return "[Desktop Entry]\nType=Application\nName=" + text.name + "\nComment=" + text.comment +
         "\nExec=" + exec_argument(executable.native()) + " --hidden\nIcon=" + text.icon + "\n";
}

XdgAutostart::XdgAutostart(std::string identifier, LoginItemText text, std::filesystem::path executable,
                           EnvLookup env)
    : identifier_(std::move(identifier)),
      text_(std::move(text)),
      executable_(std::move(executable)),
      env_(std::move(env)) {}

common::Result<std::filesystem::path> XdgAutostart::entry_path() const {
  auto config_home = xdg_config_home(env_);
  if (!config_home) return std::unexpected(config_home.error());
  return *config_home / "autostart" / (identifier_ + ".desktop");
}

common::Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  // A missing entry or folder leaves `error` clear and gives false; a lookup that itself fails,
  // for instance for lack of permission, is reported instead of passing for "disabled".
  const bool exists = std::filesystem::exists(*path, error);
  if (error)
    return std::unexpected("Cannot read the login item " + path->string() + ": " + common::os_error_text(error));
  return exists;
}

common::Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  auto entry = autostart_entry(text_, executable_);
  if (!entry) return std::unexpected("Cannot write the login item: " + entry.error());
  std::error_code error;
  std::filesystem::create_directories(path->parent_path(), error);
  if (error)
    return std::unexpected("Cannot create the folder " + path->parent_path().string() + ": " +
                           common::os_error_text(error));
  // Written beside and renamed over, so a login never reads half an entry.
  const std::filesystem::path temporary = path->string() + ".tmp";
  if (auto written = common::write_file_durably(temporary, *entry); !written) {
    std::filesystem::remove(temporary, error);
    return std::unexpected("Cannot write the login item " + path->string() + ": " + written.error());
  }
  // Both names lie in one folder, so the rename does not have to cross file systems.
  std::filesystem::rename(temporary, *path, error);
  if (error) {
    // The text is taken before the clean-up, because remove overwrites `error` with its own
    // outcome.
    const std::string cause = common::os_error_text(error);
    std::filesystem::remove(temporary, error);
    return std::unexpected("Cannot write the login item " + path->string() + ": " + cause);
  }
  return {};
}

common::Status XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  // A missing file shows in the return value, not in `error`, so disabling twice succeeds.
  std::filesystem::remove(*path, error);
  if (error)
    return std::unexpected("Cannot remove the login item " + path->string() + ": " + common::os_error_text(error));
  return {};
}

}  // namespace qb::linux
