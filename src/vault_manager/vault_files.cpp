// Finding, naming and parsing the prompt files of a vault.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "common/diagnostics.h"
#include "common/os_error.h"
#include "common/text.h"
#include "vault_manager/vault_inner.h"

namespace qb {
namespace {

constexpr size_t kMostParseThreads = 16;

bool is_empty_or_dot(const std::filesystem::path& component) {
  return component.empty() || component == ".";
}

// The components of `path` below `folder`, or none when it is not below it.
std::optional<std::vector<std::filesystem::path>> components_below(const std::filesystem::path& folder,
                                                                   const std::filesystem::path& path) {
  std::vector<std::filesystem::path> rest;
  for (const auto& component : path)
    if (!is_empty_or_dot(component)) rest.push_back(component);
  size_t matched = 0;
  for (const auto& component : folder) {
    if (is_empty_or_dot(component)) continue;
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

bool is_markdown(const std::filesystem::path& path) {
  std::filesystem::path extension = path.filename().extension();
  if (extension.empty() || !is_valid_utf8(extension.native())) return false;
  std::string lower = extension.native().substr(1);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return lower == "md" || lower == "markdown";
}

std::string vault_relative_path(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto below = components_below(folder, path);
  if (!below) return lossy_path_text(path);
  return lossy_path_text(joined(*below));
}

std::expected<std::vector<std::filesystem::path>, VaultError> scan_markdown_files(const std::filesystem::path& folder) {
  return vault::walk_markdown(folder, vault::WalkMode::Indexing);
}

namespace vault {

std::filesystem::path cache_path_of(const std::filesystem::path& folder) {
  return folder / ".quillbeacon" / "cache.db";
}

bool has_hidden_component(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto below = components_below(folder, path);
  std::vector<std::filesystem::path> all;
  if (!below) all.assign(path.begin(), path.end());
  for (const auto& component : below ? *below : all)
    if (lossy_path_text(component).starts_with(".")) return true;
  return false;
}

bool has_text_name(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto below = components_below(folder, path);
  if (is_valid_utf8(below ? joined(*below).native() : path.native())) return true;
  log_error_line("Skipping a file whose name is not valid UTF-8: " + lossy_path_text(path));
  return false;
}

std::expected<std::vector<std::filesystem::path>, VaultError> walk_markdown(const std::filesystem::path& folder,
                                                                            WalkMode mode) {
  std::vector<std::filesystem::path> found;
  std::vector<std::filesystem::path> pending = {folder};
  auto walk_error = [](const std::filesystem::path& where, const std::error_code& error) {
    return VaultError::with_text(VaultError::Kind::WalkDirError,
                                 "IO error for operation on " + lossy_path_text(where) + ": " + os_error_text(error));
  };
  while (!pending.empty()) {
    std::filesystem::path directory = std::move(pending.back());
    pending.pop_back();
    std::error_code error;
    for (std::filesystem::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
      const std::filesystem::path& path = it->path();
      if (lossy_path_text(path.filename()).starts_with(".")) continue;
      std::error_code kind_error;
      auto status = it->symlink_status(kind_error);
      if (kind_error) {
        if (mode == WalkMode::Indexing) return std::unexpected(walk_error(path, kind_error));
        continue;
      }
      if (std::filesystem::is_directory(status)) pending.push_back(path);
      if (!is_markdown(path)) continue;
      if (mode == WalkMode::Indexing && !std::filesystem::is_regular_file(status)) continue;
      if (has_text_name(folder, path)) found.push_back(path);
    }
    if (error && mode == WalkMode::Indexing) return std::unexpected(walk_error(directory, error));
  }
  return found;
}

std::vector<std::expected<Document, ParseError>> parse_all(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::expected<Document, ParseError>> results(paths.size());
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < paths.size(); i = next++) results[i] = parse_markdown_file(paths[i]);
  };
  size_t threads = std::min({static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency())),
                             kMostParseThreads, paths.size()});
  {
    std::vector<std::jthread> pool;
    for (size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
  }  // joined before the results leave
  return results;
}

std::expected<void, VaultError> toggle_favorite(CacheDatabase& cache, const std::filesystem::path& folder,
                                                const std::string& file_path) {
  auto favorite = cache.toggle_favorite(file_path);
  if (!favorite) return std::unexpected(VaultError::from(favorite.error()));
  std::filesystem::path file = folder / std::filesystem::path(file_path);
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) return {};
  if (auto written = update_frontmatter(file, *favorite); !written)
    return std::unexpected(VaultError::with_text(VaultError::Kind::CacheDatabaseError, written.error().message()));
  return {};
}

}  // namespace vault
}  // namespace qb
