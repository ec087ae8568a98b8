// The error of every vault operation, with a fixed display text per case.
#pragma once

#include <filesystem>
#include <string>

#include "config_store/config_store.h"
#include "sql/sql.h"

namespace qb::vault_manager {

class VaultError {
 public:
  enum class Kind {
    PathNotFound,
    PathNotDirectory,
    ConfigDirCreationFailed,
    ConfigReadFailed,
    ConfigWriteFailed,
    ConfigParseFailed,
    ConfigSerializeFailed,
    VaultDirCreationFailed,
    CacheDatabaseError,
    CacheDatabaseCorrupted,
    NoVaultConfigured,
    WalkDirError,
    NotifyError,
    PathNotText,  // the folder's path is not valid UTF-8, so the settings could not keep it
    SearchSuperseded,  // a newer search made this one pointless before it ended
    PromptFileFailed,  // a prompt file could not be created, saved or deleted; the text says why
    PathInCacheFolder,  // the folder is a vault's cache folder or lies inside one
  };

  // Cases that carry a path, and for some an error text as well.
  static VaultError with_path(Kind kind, std::filesystem::path path, std::string error = "");
  // Cases that carry one text: `CacheDatabaseError`, `WalkDirError`,
  // `NotifyError`, and `PromptFileFailed`, whose display text it is.
  static VaultError with_text(Kind kind, std::string text);
  static VaultError no_vault_configured() { return VaultError(Kind::NoVaultConfigured, {}, ""); }
  static VaultError search_superseded() { return VaultError(Kind::SearchSuperseded, {}, ""); }
  static VaultError prompt_file_failed(std::string text) {
    return VaultError(Kind::PromptFileFailed, {}, std::move(text));
  }
  // Every SQL error becomes `CacheDatabaseError` with the error's text.
  static VaultError from(const sql::Error& error);
  // Read, Parse, Serialize and Write become the matching Config... case.
  static VaultError from(const config_store::ConfigStoreError& error);

  Kind kind() const { return kind_; }
  // The display text, such as "Vault folder not found: /x".
  std::string message() const;
  // The case's name and its fields, such as `PathNotFound("/x")`.
  std::string debug_text() const;

  bool operator==(const VaultError&) const = default;

 private:
  VaultError(Kind kind, std::filesystem::path path, std::string text)
      : kind_(kind), path_(std::move(path)), text_(std::move(text)) {}
  Kind kind_;
  std::filesystem::path path_;
  std::string text_;
};

}  // namespace qb::vault_manager
