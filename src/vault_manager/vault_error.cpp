/*
 * Builds the error values of vault operations and renders them as text. The factories store a kind
 * with a path, a text or both, and the `from` overloads first translate errors of the SQL layer
 * and the settings store into that form. `message` then words the error for display and
 * `debug_text` writes its name and fields, both choosing by kind which stored fields to use. Two
 * tables here are indexed by an enum's numeric value, so their order has to follow the enums.
 */
#include "vault_manager/vault_error.h"

#include "common/page_texts.h"
#include "common/text.h"

namespace qb::vault_manager {
namespace {

// Indexed by the numeric value of `Kind`, so a new kind needs its name at the same position:
// `PathNotText` has value 13 and finds entry 13.
constexpr const char* kNames[] = {
    "PathNotFound",       "PathNotDirectory",       "ConfigDirCreationFailed", "ConfigReadFailed",
    "ConfigWriteFailed",  "ConfigParseFailed",      "ConfigSerializeFailed",   "VaultDirCreationFailed",
    "CacheDatabaseError", "CacheDatabaseCorrupted", "NoVaultConfigured",       "WalkDirError",
    "NotifyError",        "PathNotText",            "SearchSuperseded",        "PromptFileFailed",
    "PathInCacheFolder",
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

VaultError VaultError::with_path(Kind kind, std::filesystem::path path, std::string error) {
  return VaultError(kind, std::move(path), std::move(error));
}

VaultError VaultError::with_text(Kind kind, std::string text) { return VaultError(kind, {}, std::move(text)); }

VaultError VaultError::from(const sql::Error& error) {
  return with_text(Kind::CacheDatabaseError, error.message());
}

VaultError VaultError::from(const config_store::ConfigStoreError& error) {
  // The store's kind is the index, in the order read, parse, serialize, write, so value 1 gives
  // `ConfigParseFailed`. `Kind` lists write before parse, so its order cannot be copied here.
  static constexpr Kind kKinds[] = {Kind::ConfigReadFailed, Kind::ConfigParseFailed, Kind::ConfigSerializeFailed,
                                    Kind::ConfigWriteFailed};
  return with_path(kKinds[static_cast<int>(error.kind())], error.path(), error.cause());
}

std::string VaultError::message() const {
  const std::string path = common::lossy_path_text(path_);
  // With no default label, compilers that check switches over enums can warn when a new kind has
  // no text here.
  switch (kind_) {
    case Kind::PathNotFound: return std::string(common::kVaultFolderNotFound) + path;
    case Kind::PathNotDirectory: return "Path is not a directory: " + path;
    case Kind::ConfigDirCreationFailed: return "Failed to create config directory at " + path + ": " + text_;
    case Kind::ConfigReadFailed: return "Failed to read config file at " + path + ": " + text_;
    case Kind::ConfigWriteFailed:
      return "Failed to write config file to " + path + ": " + text_ + ". Check folder permissions.";
    case Kind::ConfigParseFailed: return "Config file at " + path + " is corrupted: " + text_;
    case Kind::ConfigSerializeFailed: return "Failed to serialize config at " + path + ": " + text_;
    case Kind::VaultDirCreationFailed:
      return "Failed to create .quillbeacon folder in vault at " + path + ": " + text_ + ". Check folder permissions.";
    case Kind::CacheDatabaseError: return "Cache database error: " + text_;
    case Kind::CacheDatabaseCorrupted: return "Vault cache at " + path + " is corrupted, rebuilding automatically...";
    case Kind::NoVaultConfigured: return "No vault folder configured";
    case Kind::WalkDirError: return "Failed to scan vault directory: " + text_;
    case Kind::NotifyError: return "File watcher error: " + text_;
    case Kind::PathNotText:
      return "The vault folder's path is not valid UTF-8, so it cannot be stored: " + path +
             ". Rename the folder or choose another one.";
    case Kind::SearchSuperseded: return std::string(common::kSearchSuperseded);
    case Kind::PromptFileFailed: return text_;
    case Kind::PathInCacheFolder:
      return "A vault's .quillbeacon folder holds its search cache and cannot be a vault: " + path +
             ". Choose the folder that holds it.";
  }
  return "";
}

std::string VaultError::debug_text() const {
  std::string name = kNames[static_cast<int>(kind_)];
  switch (kind_) {
    case Kind::NoVaultConfigured:
    case Kind::SearchSuperseded: return name;
    case Kind::PathNotFound:
    case Kind::PathNotDirectory:
    case Kind::PathNotText:
    case Kind::PathInCacheFolder:
    case Kind::CacheDatabaseCorrupted: return name + "(" + quoted(common::lossy_path_text(path_)) + ")";
    case Kind::CacheDatabaseError:
    case Kind::WalkDirError:
    case Kind::NotifyError:
    case Kind::PromptFileFailed: return name + "(" + quoted(text_) + ")";
    // Kinds that carry both fields end here, giving for example `ConfigReadFailed("/v",
    // "denied")`. A new kind with one field needs a label above, or it prints empty quotes for the
    // other.
    default: return name + "(" + quoted(common::lossy_path_text(path_)) + ", " + quoted(text_) + ")";
  }
}

}  // namespace qb::vault_manager
