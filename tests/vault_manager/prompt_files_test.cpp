// Deleting a prompt file: the removal goes through the vault's folders
// themselves, and a look-up that fails says why.
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>

#include "vault_fixture.h"

namespace qb::vault_manager {
namespace {

using test::read_file;

using DeleteTest = test::VaultFixture;

// While it lives, this thread keeps to permission bits: root's power to
// pass over them is dropped from its effective capabilities (a thread's
// own), so a folder nobody may search stops root too.
class KeepingToPermissionBits {
 public:
  KeepingToPermissionBits() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct dropped[2] = {saved_[0], saved_[1]};
    dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header_, dropped);
  }
  ~KeepingToPermissionBits() { ::syscall(SYS_capset, &header_, saved_); }
  KeepingToPermissionBits(const KeepingToPermissionBits&) = delete;
  KeepingToPermissionBits& operator=(const KeepingToPermissionBits&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
};

// A prompt whose folder cannot be looked into is still listed: the delete
// fails with the reason, and the file and its row stay.
TEST_F(DeleteTest, ALookUpThatFailsSaysWhyAndKeepsTheFileAndRow) {
  const std::filesystem::path moved = home_ / "moved";
  const struct {
    const char* name;
    std::function<void()> spoil, mend;
    std::string cause;
  } cases[] = {
      {"a folder that became a file",
       [&] {
         std::filesystem::rename(vault_ / "notes", moved);
         test::write_file(vault_ / "notes", "a file where the folder was");
       },
       [&] {
         std::filesystem::remove(vault_ / "notes");
         std::filesystem::rename(moved, vault_ / "notes");
       },
       "Not a directory (os error 20)"},
      {"a folder that cannot be searched", [&] { std::filesystem::permissions(vault_ / "notes", std::filesystem::perms::none); },
       [&] { std::filesystem::permissions(vault_ / "notes", std::filesystem::perms::owner_all); },
       "Permission denied (os error 13)"},
      {"the vault folder a link to itself",
       [&] {
         std::filesystem::rename(vault_, moved);
         std::filesystem::create_symlink(vault_, vault_);
       },
       [&] {
         std::filesystem::remove(vault_);
         std::filesystem::rename(moved, vault_);
       },
       "Too many levels of symbolic links (os error 40)"},
  };
  write_prompt("notes/a.md", "alpha");
  VaultManager manager = start_indexed(test::without_watching());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.spoil();
    std::expected<void, VaultError> deleted;
    {
      KeepingToPermissionBits bits;
      deleted = manager.delete_file("notes/a.md");
    }
    c.mend();
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().message(), "Failed to delete file notes/a.md: " + c.cause);
    EXPECT_EQ(manager.is_file_indexed("notes/a.md"), true);
    EXPECT_EQ(read_file(vault_ / "notes" / "a.md"), "alpha");
  }
}

// A folder on the way swapped for a link to another folder after the
// file was found, just before it is removed: the removal stays in the
// folder it looked in, and the file the link leads to is not touched.
TEST_F(DeleteTest, AFolderSwappedForALinkCannotLeadTheRemovalElsewhere) {
  write_prompt("notes/a.md", "alpha");
  test::write_file(home_ / "outside" / "a.md", "a file outside the vault");
  WatcherSettings settings = test::without_watching();
  settings.test_hooks.before_removal = [&] {
    std::filesystem::rename(vault_ / "notes", vault_ / "notes.moved");
    std::filesystem::create_directory_symlink(home_ / "outside", vault_ / "notes");
  };
  VaultManager manager = start_indexed(settings);
  auto deleted = manager.delete_file("notes/a.md");
  ASSERT_TRUE(deleted) << deleted.error().message();
  EXPECT_EQ(read_file(home_ / "outside" / "a.md"), "a file outside the vault");
  EXPECT_FALSE(std::filesystem::exists(vault_ / "notes.moved" / "a.md"));
  EXPECT_EQ(manager.is_file_indexed("notes/a.md"), false);
}

}  // namespace
}  // namespace qb::vault_manager
