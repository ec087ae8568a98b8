/*
 * Turns a shortcut such as "CmdOrCtrl+Shift+P" into the GTK accelerator "<Ctrl><Shift>p". The text
 * is split at each plus sign: the last piece is the key, those before it are modifiers, and the
 * first unknown piece ends the work with an error. Letter case and surrounding blanks do not
 * matter.
 */
#include "linux/shortcut_notation.h"

#include <utility>

namespace qb::linux {
namespace {

// Changes only A to Z, whatever the locale, and leaves the bytes of non-ASCII characters alone.
std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

using NameTable = std::pair<std::string_view, std::string_view>;

constexpr NameTable kModifiers[] = {
    {"option", "<Alt>"},
    {"alt", "<Alt>"},
    {"command", "<Super>"},
    {"cmd", "<Super>"},
    {"super", "<Super>"},
    {"meta", "<Super>"},
    {"control", "<Ctrl>"},
    {"ctrl", "<Ctrl>"},
    {"cmdorctrl", "<Ctrl>"},
    {"commandorcontrol", "<Ctrl>"},
    {"shift", "<Shift>"},
};

// Named keys, as the shortcut recorder writes them (keypad operators by
// their names), and their X key names.
constexpr NameTable kKeys[] = {
    {"space", "space"},          {"enter", "Return"},         {"return", "Return"},      {"tab", "Tab"},
    {"backspace", "BackSpace"},  {"delete", "Delete"},        {"escape", "Escape"},      {"esc", "Escape"},
    {"up", "Up"},                {"down", "Down"},            {"left", "Left"},          {"right", "Right"},
    {"-", "minus"},              {"=", "equal"},              {"[", "bracketleft"},      {"]", "bracketright"},
    {"\\", "backslash"},         {";", "semicolon"},          {"'", "apostrophe"},       {",", "comma"},
    {".", "period"},             {"/", "slash"},              {"`", "grave"},            {"add", "KP_Add"},
    {"subtract", "KP_Subtract"}, {"multiply", "KP_Multiply"}, {"divide", "KP_Divide"},   {"decimal", "KP_Decimal"},
};

// An empty result means not found, so no table entry may map to an empty name.
template <size_t N>
std::string_view look_up(const NameTable (&table)[N], const std::string& name) {
  for (const auto& [from, to] : table)
    if (from == name) return to;
  return {};
}

common::Result<std::string> key_name(std::string_view key) {
  const std::string lower = ascii_lower(key);
  if (lower.size() == 1 && ((lower[0] >= 'a' && lower[0] <= 'z') || (lower[0] >= '0' && lower[0] <= '9')))
    return lower;
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int number = 0;
    // Failing at a non-digit is final and skips `kKeys`, which works only as long as no name of
    // two or three letters there starts with "f".
    for (char c : lower.substr(1)) {
      if (c < '0' || c > '9') return std::unexpected("unknown key \"" + std::string(key) + "\"");
      number = number * 10 + (c - '0');
    }
    // "F12" gives 1 * 10 + 2 = 12 and passes; "F0" and "F25" go on to the table and fail there.
    if (number >= 1 && number <= 24) return "F" + std::to_string(number);
  }
  if (auto named = look_up(kKeys, lower); !named.empty()) return std::string(named);
  return std::unexpected("unknown key \"" + std::string(key) + "\"");
}

}  // namespace

common::Result<std::string> gtk_accelerator(std::string_view shortcut) {
  if (trimmed(shortcut).empty()) return std::unexpected("the shortcut is empty");
  std::string accelerator;
  size_t start = 0;
  while (true) {
    // A plus is always a separator, so "Ctrl++" fails on an empty modifier; the keypad's plus is
    // written "add".
    const size_t plus = shortcut.find('+', start);
    if (plus == std::string_view::npos) {
      const std::string_view key = trimmed(shortcut.substr(start));
      if (key.empty()) return std::unexpected("the shortcut \"" + std::string(shortcut) + "\" has no key");
      auto name = key_name(key);
      if (!name) return std::unexpected(name.error() + " in the shortcut \"" + std::string(shortcut) + "\"");
      return accelerator + *name;
    }
    const std::string_view part = trimmed(shortcut.substr(start, plus - start));
    const std::string_view modifier = look_up(kModifiers, ascii_lower(part));
    if (modifier.empty())
      return std::unexpected("unknown modifier \"" + std::string(part) + "\" in the shortcut \"" +
                             std::string(shortcut) + "\"");
    // Modifiers keep their written order, and repeated ones are repeated.
    accelerator += modifier;
    // After a trailing plus, as in "Ctrl+", `start` equals the length; `substr` allows that and
    // yields the empty key refused above.
    start = plus + 1;
  }
}

}  // namespace qb::linux
