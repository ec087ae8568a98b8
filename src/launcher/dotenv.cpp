/*
 * Reads the file line by line, splits each line at its first "=", and puts allowed names into the
 * environment. Lines that are blank, comments, without "=" or not allowed are skipped without
 * failing the load.
 */
#include "launcher/dotenv.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace qb::launcher {
namespace {

std::string_view trim(std::string_view text) {
  // "\r" counts as blank so files with CRLF line ends work: "  A=1\r" starts at 2, ends at 4 and
  // gives the 3 characters "A=1".
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::string unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return std::string(value.substr(1, value.size() - 2));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
      // A backslash right before the closing quote has nothing to escape and stays: "a\" gives a\,
      // while "a\nb" gives a line break between a and b.
      if (value[i] == '\\' && i + 2 < value.size()) {
        char next = value[++i];
        out.push_back(next == 'n' ? '\n' : next);
      } else {
        out.push_back(value[i]);
      }
    }
    return out;
  }
  // An unquoted value ends at " #", a trailing comment.
  if (auto comment = value.find(" #"); comment != std::string_view::npos) value = trim(value.substr(0, comment));
  return std::string(value);
}

}  // namespace

bool load_dotenv(const std::filesystem::path& folder, std::span<const std::string_view> allowed) {
  // Only a regular file: a pipe would hold the start up.
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / ".env", error)) return false;
  std::ifstream in(folder / ".env");
  if (!in) return false;
  for (std::string raw; std::getline(in, raw);) {
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line = trim(line.substr(7));
    // Later "=" signs belong to the value: A=b=c sets A to b=c.
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string name(trim(line.substr(0, equals)));
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) continue;
    // Since nothing is overwritten, the first of two lines with the same name wins.
    std::string value = unquote(trim(line.substr(equals + 1)));
    ::setenv(name.c_str(), value.c_str(), /*overwrite=*/0);
  }
  return true;
}

}  // namespace qb::launcher
