#include "linux/xdg_autostart.h"

#include <system_error>

#include "common/file_io.h"
#include "common/os_error.h"

namespace qb::linux {
namespace {

// The desktop-entry rules for one Exec argument: quoted when it holds a
// reserved character, `"`, `` ` ``, `$` and `\` escaped inside the quotes,
// `%` doubled; then `\` escaped once more as the value is a string.
std::string exec_argument(std::string_view argument) {
  constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool quote = argument.find_first_of(kReserved) != std::string_view::npos;
  if (quote) quoted += '"';
  for (char c : argument) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  if (quote) quoted += '"';
  std::string value;
  for (char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

}  // namespace

common::Result<std::string> autostart_entry(std::string_view app_name, const std::filesystem::path& executable) {
  if (!executable.is_absolute())
    return std::unexpected("the program path " + executable.string() + " is not absolute");
  for (unsigned char c : executable.native())
    if (c < 0x20 || c == 0x7f) return std::unexpected("the program path holds a control character");
  return "[Desktop Entry]\nType=Application\nName=" + std::string(app_name) +
         "\nExec=" + exec_argument(executable.native()) + " --hidden\n";
}

XdgAutostart::XdgAutostart(std::string identifier, std::string app_name, std::filesystem::path executable,
                           EnvLookup env)
    : identifier_(std::move(identifier)),
      app_name_(std::move(app_name)),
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
  const bool exists = std::filesystem::exists(*path, error);
  if (error)
    return std::unexpected("Cannot read the login item " + path->string() + ": " + common::os_error_text(error));
  return exists;
}

common::Status XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return std::unexpected(path.error());
  auto entry = autostart_entry(app_name_, executable_);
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
  std::filesystem::rename(temporary, *path, error);
  if (error) {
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
  std::filesystem::remove(*path, error);
  if (error)
    return std::unexpected("Cannot remove the login item " + path->string() + ": " + common::os_error_text(error));
  return {};
}

}  // namespace qb::linux
