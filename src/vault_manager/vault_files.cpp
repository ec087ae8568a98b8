// Finding and naming the prompt files of a vault.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cctype>
#include <thread>

#include "common/diagnostics.h"
#include "common/file_names.h"
#include "common/os_error.h"
#include "common/text.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault_manager {
namespace {

// Iterating over a path yields an empty component for a trailing slash. Dropping it and "." makes
// "/v/" and "/v/." compare equal to "/v".
bool is_empty_or_dot(const std::filesystem::path& component) {
  return component.empty() || component == ".";
}

// The components of `path` below `folder`, or none when it is not below it.
std::optional<std::vector<std::filesystem::path>> components_below(const std::filesystem::path& folder,
                                                                   const std::filesystem::path& path) {
  std::vector<std::filesystem::path> rest;
  for (const auto& component : path)
    if (!is_empty_or_dot(component)) rest.push_back(component);
  // Counts the leading components shared with `folder`. For "/v/notes" and "/v/notes/a/b.md" it
  // reaches 3 (the root, "v", "notes"), which leaves "a" and "b.md". The comparison is by text
  // alone: links and ".." are not resolved.
  size_t matched = 0;
  for (const auto& component : folder) {
    if (is_empty_or_dot(component)) continue;
    // Whole components are compared, so "/vault2/a.md" does not count as below "/vault". A path
    // equal to the folder passes and yields an empty list, not `nullopt`.
    if (matched >= rest.size() || rest[matched] != component) return std::nullopt;
    ++matched;
  }
  rest.erase(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(matched));
  return rest;
}

std::filesystem::path joined(const std::vector<std::filesystem::path>& components) {
  std::filesystem::path path;
  for (const auto& component : components) path /= component;
  return path;
}

}  // namespace

// A path outside the folder comes back whole, so the result is not relative in that case; the
// folder itself gives an empty string.
std::string vault_relative_path(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto below = components_below(folder, path);
  if (!below) return common::lossy_path_text(path);
  return common::lossy_path_text(joined(*below));
}

std::expected<std::vector<std::filesystem::path>, VaultError> scan_markdown_files(const std::filesystem::path& folder) {
  auto found = walk_markdown(folder, WalkMode::Indexing);
  if (!found) return std::unexpected(found.error());
  std::vector<std::filesystem::path> paths;
  paths.reserve(found->size());
  for (FoundFile& file : *found) paths.push_back(std::move(file.path));
  return paths;
}

// The path in double quotes with quotes, backslashes and control characters
// escaped and bytes that are not UTF-8 written as \xNN.
std::string quoted_path(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string& bytes = path.native();
  std::string quoted = "\"";
  size_t at = 0;
  while (at < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    size_t length = common::utf8_character_length(std::string_view(bytes).substr(at));
    // Zero length means no valid character starts here. One byte is escaped and the scan resumes
    // at the next, so a valid character after a stray 0xFF is still read correctly.
    if (length == 0) {
      quoted += std::string("\\x") + static_cast<char>(std::toupper(kHex[byte >> 4])) +
                static_cast<char>(std::toupper(kHex[byte & 0xF]));
      ++at;
      continue;
    }
    switch (byte) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      case '\0': quoted += "\\0"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          quoted += std::string("\\u{") + (byte >= 0x10 ? std::string(1, kHex[byte >> 4]) : "") + kHex[byte & 0xF] + "}";
        } else {
          quoted.append(bytes, at, length);
        }
    }
    at += length;
  }
  return quoted + "\"";
}

std::filesystem::path cache_path_of(const std::filesystem::path& folder) {
  return folder / ".quillbeacon" / "cache.db";
}

std::expected<void, VaultError> folder_present(const std::filesystem::path& folder) {
  struct stat info {};
  // `stat` follows links, so a link to a directory counts as present. Other failures, such as
  // denied permission, do not prove the folder gone and are not reported as missing.
  bool missing = ::stat(folder.c_str(), &info) == 0 ? !S_ISDIR(info.st_mode) : errno == ENOENT || errno == ENOTDIR;
  if (missing) return std::unexpected(VaultError::with_path(VaultError::Kind::PathNotFound, folder));
  return {};
}

bool lies_in_cache_folder(const std::filesystem::path& folder) {
  auto in_cache_folder = [](const std::filesystem::path& path) {
    for (std::filesystem::path at = path; !at.empty(); at = at.parent_path()) {
      std::error_code error;
      // The name alone is not enough: the folder must also hold a "cache.db" entry.
      // `symlink_status` does not follow that entry, so a dangling link counts too.
      if (at.filename() == ".quillbeacon" &&
          std::filesystem::exists(std::filesystem::symlink_status(cache_path_of(at.parent_path()), error)))
        return true;
      // The root is its own parent and never becomes empty, so without this break the loop would
      // not end.
      if (at == at.parent_path()) break;
    }
    return false;
  };
  std::error_code error;
  const std::filesystem::path written = std::filesystem::absolute(folder, error).lexically_normal();
  if (in_cache_folder(written)) return true;
  // Catches a folder that reaches a cache folder through a link, which the written path does not
  // show. `canonical` fails for a path that does not exist, and then the written form alone
  // decides.
  const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
  return !error && in_cache_folder(resolved);
}

Entry entry_at(const std::filesystem::path& folder, std::string_view file_path) {
  // Only a key as the walk writes it: an absolute one (an earlier layout's)
  // or one that climbs or repeats itself ("./", "//") names another row's
  // file, or one outside the vault, and is never looked up. Split by hand,
  // as a path object reads "a//b" as "a/b".
  if (file_path.empty() || file_path.starts_with('/')) return Entry::NotTheFile;
  std::filesystem::path at = folder;
  struct stat info {};
  // The bound is inclusive so that a trailing slash yields one last empty component: "a/" is
  // refused, not read as "a".
  for (size_t begin = 0; begin <= file_path.size();) {
    size_t end = std::min(file_path.find('/', begin), file_path.size());
    const std::filesystem::path component(file_path.substr(begin, end - begin));
    begin = end + 1;
    if (is_empty_or_dot(component) || component == "..") return Entry::NotTheFile;
    at /= component;
    // Checking at every level with `lstat` finds a link in the middle of the path as well as at
    // its end. A missing parent folder also gives `Missing`, while a regular file used as a folder
    // gives `NotTheFile`.
    if (::lstat(at.c_str(), &info) != 0) return errno == ENOENT ? Entry::Missing : Entry::NotTheFile;
    if (S_ISLNK(info.st_mode)) return Entry::NotTheFile;
  }
  // `info` describes the last component here; the loop ran at least once because an empty path was
  // turned away above.
  return S_ISREG(info.st_mode) ? Entry::File : Entry::NotTheFile;
}

bool is_prompt_path(const std::filesystem::path& folder, const std::filesystem::path& path) {
  return common::is_prompt_file_name(path.filename().native()) && !has_hidden_component(folder, path);
}

bool is_prompt_file(const std::filesystem::path& folder, std::string_view file_path) {
  return entry_at(folder, file_path) == Entry::File && is_prompt_path(folder, folder / file_path);
}

bool has_hidden_component(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto below = components_below(folder, path);
  std::vector<std::filesystem::path> all;
  if (!below) all.assign(path.begin(), path.end());
  // For a path outside the folder `below` is empty, so the full list is checked, including folders
  // above the file.
  for (const auto& component : below ? *below : all)
    if (common::is_hidden_name(component.native())) return true;
  return false;
}

bool has_text_name(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto below = components_below(folder, path);
  if (common::is_valid_utf8(below ? joined(*below).native() : path.native())) return true;
  common::log_error_line("Skipping a file whose name is not valid UTF-8: " + common::lossy_path_text(path));
  return false;
}

std::expected<std::vector<FoundFile>, VaultError> walk_markdown(const std::filesystem::path& folder, WalkMode mode) {
  // A file changed within this span of the walk may change again within
  // the same clock tick, unseen by its stamp: such a file gets none.
  constexpr int64_t kSettledNs = 2'000'000'000;
  // Taken once, before the walk, so files changed while it runs get no stamp either. If the walk
  // starts at second 10, the limit is 8: a file changed at 7 is stamped, one changed at 9 is not.
  const int64_t settled_before =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() -
      kSettledNs;
  std::vector<FoundFile> found;
  // Used as a stack: the sub-folder found last is read first, and deep trees need no recursion.
  std::vector<std::filesystem::path> pending = {folder};
  auto failure = [](const std::filesystem::path& where, const std::error_code& error) {
    return "IO error for operation on " + common::lossy_path_text(where) + ": " + common::os_error_text(error);
  };
  while (!pending.empty()) {
    std::filesystem::path directory = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      const std::filesystem::path& path = it->path();
      // Comes before the directory check, so hidden folders, the cache folder among them, are not
      // entered at all.
      if (common::is_hidden_name(path.filename().native())) continue;
      std::error_code kind_error;
      // Does not follow links, so a link to a folder is not queued and cannot lead the walk out of
      // the vault or round in a circle.
      auto status = it->symlink_status(kind_error);
      if (kind_error) {
        common::log_error_line("Skipping what cannot be read: " + failure(path, kind_error));
        continue;
      }
      if (std::filesystem::is_directory(status)) pending.push_back(path);
      if (!common::is_prompt_file_name(path.filename().native()) || !std::filesystem::is_regular_file(status)) continue;
      struct stat info;
      // Reads size and time in one call and checks the type again, as the entry may have been
      // deleted or replaced since it was listed.
      if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      if (!has_text_name(folder, path)) continue;
      FoundFile file{path, static_cast<uint64_t>(info.st_size), std::nullopt};
      int64_t mtime_ns = int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec;
      if (mtime_ns < settled_before) file.stamp = cache_db::FileStamp{info.st_size, mtime_ns};
      found.push_back(std::move(file));
    }
    // An error can also come partway through a folder; the files already found in it stay in the
    // result.
    if (!error) continue;
    // Only the vault folder itself can fail the walk; a sub-folder that
    // cannot be read (permissions, a name too long) is left out.
    if (directory == folder && mode == WalkMode::Indexing)
      return std::unexpected(VaultError::with_text(VaultError::Kind::WalkDirError, failure(directory, error)));
    common::log_error_line("Skipping what cannot be read: " + failure(directory, error));
  }
  return found;
}

}  // namespace qb::vault_manager
