// The full re-index of a vault.
#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "common/diagnostics.h"
#include "common/text.h"
#include "vault_manager/vault_inner.h"

namespace qb::vault {
namespace {

// The path in double quotes with quotes, backslashes and control characters
// escaped and bytes that are not UTF-8 written as \xNN.
std::string quoted_path(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string& bytes = path.native();
  std::string quoted = "\"";
  size_t at = 0;
  while (at < bytes.size()) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    if (byte >= 0x80 && (at + length > bytes.size() || !is_valid_utf8(std::string_view(bytes).substr(at, length)))) {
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

struct Parsed {
  std::string file_path;
  Document document;
};

}  // namespace

std::expected<uint64_t, VaultError> index_vault(VaultManager::Inner& inner) {
  log_error_line("Starting vault indexing...");
  log_error_line("Scanning vault for markdown files...");
  auto folder = inner.copy_folder();
  if (!folder) return std::unexpected(VaultError::no_vault_configured());
  auto found = scan_markdown_files(*folder);
  if (!found) return std::unexpected(found.error());
  log_error_line("Found " + std::to_string(found->size()) + " markdown files");
  std::stable_sort(found->begin(), found->end());

  auto results = parse_all(*found);
  std::vector<Parsed> parsed;
  parsed.reserve(results.size());
  for (size_t i = 0; i < results.size(); ++i) {
    if (results[i])
      parsed.push_back({vault_relative_path(*folder, (*found)[i]), std::move(*results[i])});
    else
      log_error_line("Failed to parse " + quoted_path((*found)[i]) + ": " + results[i].error().message());
  }
  log_error_line("Parsed " + std::to_string(parsed.size()) + " files successfully");

  log_error_line("Acquiring cache database lock...");
  std::lock_guard lock(inner.cache_mutex);
  if (!inner.cache) {
    log_error_line("ERROR: Cache database not initialized!");
    return std::unexpected(VaultError::no_vault_configured());
  }
  log_error_line("Cache database lock acquired");
  CacheDatabase& cache = *inner.cache;

  std::vector<BatchEntry> entries;
  entries.reserve(parsed.size());
  for (const Parsed& file : parsed) {
    const Document& document = file.document;
    entries.push_back({file.file_path, document.title, document.body, document.content_hash, document.created_at,
                       document.modified_at, document.is_favorite});
  }
  log_error_line("Batch inserting " + std::to_string(entries.size()) + " files into cache...");
  if (auto written = cache.batch_insert_files(entries); !written) {
    log_error_line("ERROR: Batch insert failed: " + written.error().message());
    return std::unexpected(VaultError::from(written.error()));
  }
  log_error_line("Batch insert completed successfully");

  auto stored = cache.get_file_paths();
  if (!stored) return std::unexpected(VaultError::from(stored.error()));

  std::unordered_set<std::string_view> seen;
  for (const Parsed& file : parsed) seen.insert(file.file_path);
  const std::string vault_text = lossy_path_text(*folder);
  for (const std::string& key : *stored) {
    if (key.starts_with(vault_text)) {
      log_error_line("Removing absolute path entry: " + key);
    } else if (!seen.contains(key)) {
      log_error_line("Removing orphaned entry: " + key);
    } else {
      continue;
    }
    (void)cache.delete_file_metadata(key);
  }

  inner.emit_updated();
  log_error_line("Vault indexing completed: " + std::to_string(parsed.size()) + " files indexed");
  return parsed.size();
}

}  // namespace qb::vault
