/*
 * Pins the texts shown for vault errors, the translation of database and settings errors into
 * them, and their debugging form. Two of the tests walk a local table whose rows pair an input
 * with its expected result, so a further case needs one more row. Errors come from small
 * factories: one takes a path and an optional cause, one a plain text, one nothing. The paths are
 * only strings here, and no file or folder is touched.
 */
#include "vault_manager/vault_error.h"

#include <gtest/gtest.h>

namespace qb::vault_manager {
namespace {

using Kind = VaultError::Kind;

// The row with "/bad\xFF" covers a path that is not UTF-8: the byte FF comes out as the three
// bytes EF BF BD, the replacement character, so the message stays valid text.
TEST(VaultError, EveryCaseShowsItsText) {
  struct Case {
    VaultError error;
    // A view is enough, as each row points to a string literal.
    std::string_view text;
  } cases[] = {
      {VaultError::with_path(Kind::PathNotFound, "/v"), "Vault folder not found: /v"},
      {VaultError::with_path(Kind::PathNotDirectory, "/v"), "Path is not a directory: /v"},
      {VaultError::with_path(Kind::ConfigDirCreationFailed, "/c", "denied"),
       "Failed to create config directory at /c: denied"},
      {VaultError::with_path(Kind::ConfigReadFailed, "/c/q.json", "denied"),
       "Failed to read config file at /c/q.json: denied"},
      {VaultError::with_path(Kind::ConfigWriteFailed, "/c/q.json", "denied"),
       "Failed to write config file to /c/q.json: denied. Check folder permissions."},
      {VaultError::with_path(Kind::ConfigParseFailed, "/c/q.json", "bad"), "Config file at /c/q.json is corrupted: bad"},
      {VaultError::with_path(Kind::ConfigSerializeFailed, "/c/q.json", "bad"),
       "Failed to serialize config at /c/q.json: bad"},
      {VaultError::with_path(Kind::VaultDirCreationFailed, "/v/.quillbeacon", "denied"),
       "Failed to create .quillbeacon folder in vault at /v/.quillbeacon: denied. Check folder permissions."},
      {VaultError::with_text(Kind::CacheDatabaseError, "locked"), "Cache database error: locked"},
      {VaultError::with_path(Kind::CacheDatabaseCorrupted, "/v/.quillbeacon/cache.db"),
       "Vault cache at /v/.quillbeacon/cache.db is corrupted, rebuilding automatically..."},
      {VaultError::no_vault_configured(), "No vault folder configured"},
      {VaultError::with_text(Kind::WalkDirError, "gone"), "Failed to scan vault directory: gone"},
      {VaultError::with_text(Kind::NotifyError, "no watches"), "File watcher error: no watches"},
      {VaultError::with_path(Kind::PathNotFound, "/bad\xFF"), "Vault folder not found: /bad\xEF\xBF\xBD"},
      {VaultError::with_path(Kind::PathInCacheFolder, "/v/.quillbeacon"),
       "A vault's .quillbeacon folder holds its search cache and cannot be a vault: /v/.quillbeacon. Choose the "
       "folder that holds it."},
  };
  // EXPECT and not ASSERT, so one wrong text does not hide the rows after it.
  for (const Case& c : cases) EXPECT_EQ(c.error.message(), c.text);
}

TEST(VaultError, ConvertsDatabaseAndSettingsErrors) {
  // The database's own text is kept and only gets the prefix of CacheDatabaseError.
  EXPECT_EQ(VaultError::from(sql::Error::no_rows()).message(), "Cache database error: Query returned no rows");

  struct Case {
    config_store::ConfigStoreError::Kind from;
    Kind to;
  } cases[] = {
      {config_store::ConfigStoreError::Kind::Read, Kind::ConfigReadFailed},
      {config_store::ConfigStoreError::Kind::Parse, Kind::ConfigParseFailed},
      {config_store::ConfigStoreError::Kind::Serialize, Kind::ConfigSerializeFailed},
      {config_store::ConfigStoreError::Kind::Write, Kind::ConfigWriteFailed},
  };
  for (const Case& c : cases) {
    VaultError error = VaultError::from(config_store::ConfigStoreError(c.from, "/c/q.json", "cause"));
    // The expected error carries the same path and cause as the settings error it was made from.
    EXPECT_EQ(error, VaultError::with_path(c.to, "/c/q.json", "cause"));
  }
}

TEST(VaultError, DebugFormNamesTheCaseAndItsFields) {
  // Without fields the name stands alone, with no parentheses; fields are quoted and separated by
  // a comma.
  EXPECT_EQ(VaultError::no_vault_configured().debug_text(), "NoVaultConfigured");
  EXPECT_EQ(VaultError::with_path(Kind::PathNotFound, "/v").debug_text(), "PathNotFound(\"/v\")");
  EXPECT_EQ(VaultError::with_path(Kind::ConfigWriteFailed, "/c", "denied").debug_text(),
            "ConfigWriteFailed(\"/c\", \"denied\")");
}

}  // namespace
}  // namespace qb::vault_manager
