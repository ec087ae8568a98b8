// Replacing and creating files with real files, links and a full disk.
#include "common/file_io.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "common/file_names.h"
#include "common/text.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace qb::common {
namespace {

using test::read_file;
using test::write_file;

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// bits and keeps the permission, set-id and sticky bits, so results compare directly with values
// such as 0640.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info;
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Sorted because directory iteration has no defined order. Comparing the whole list is how the
// tests notice a temporary left behind.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return dir_ / "p.md"; }
  test::TempDir dir_;
};

TEST_F(ReplaceFileTest, KeepsTheModeAndLeavesNoTemporary) {
  // The mode is set after the old text is written, so the umask has no say in it. Each mode lets
  // the owner write, which the next round needs to put "old" back.
  for (mode_t mode : {0600, 0640, 0664, 0755}) {
    SCOPED_TRACE(mode);
    write_file(file(), "old");
    ::chmod(file().c_str(), mode);
    ASSERT_TRUE(replace_file(file(), "new text"));
    EXPECT_EQ(read_file(file()), "new text");
    EXPECT_EQ(mode_of(file()), mode);
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"p.md"});
  }
}

TEST_F(ReplaceFileTest, NeverWritesThroughAPlantedTemporaryName) {
  write_file(dir_ / "outside", "keep me");
  write_file(file(), "old");
  // Each planted link leads to the outside file, so a save that opened one of these predictable
  // names and followed it would overwrite "keep me".
  for (const char* planted : {"p.md.tmp", ".p.md.tmp", "p.tmp"})
    std::filesystem::create_symlink(dir_ / "outside", dir_ / planted);
  ASSERT_TRUE(replace_file(file(), "new"));
  EXPECT_EQ(read_file(dir_ / "outside"), "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(file()));
  EXPECT_EQ(read_file(file()), "new");
}

TEST_F(ReplaceFileTest, ALinkStaysALinkAndItsTargetIsReplaced) {
  std::filesystem::create_directories(dir_ / "dotfiles");
  write_file(dir_ / "dotfiles" / "settings.json", "{}");
  ::chmod((dir_ / "dotfiles" / "settings.json").c_str(), 0600);
  // The chain runs settings.json, hop, dotfiles/settings.json. Relative targets resolve from the
  // folder that holds the link, not from the working directory.
  std::filesystem::create_symlink("dotfiles/settings.json", dir_ / "hop");
  std::filesystem::create_symlink("hop", dir_ / "settings.json");  // a chain, relative

  ASSERT_TRUE(replace_file(dir_ / "settings.json", "{\"a\": 1}"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "settings.json"));
  EXPECT_EQ(read_file(dir_ / "dotfiles" / "settings.json"), "{\"a\": 1}");
  EXPECT_EQ(mode_of(dir_ / "dotfiles" / "settings.json"), 0600u);
  // The listing is of the target's folder, so a temporary left beside the real file would show up
  // here.
  EXPECT_EQ(names_in(dir_ / "dotfiles"), std::vector<std::string>{"settings.json"});
}

TEST_F(ReplaceFileTest, RefusesWhatItMustNotReplace) {
  write_file(dir_ / "read-only.md", "locked");
  ::chmod((dir_ / "read-only.md").c_str(), 0444);
  std::filesystem::create_directory(dir_ / "folder.md");
  // Each refusal has its own errno text. The third case lacks the parent folder; a file missing
  // from an existing folder is created instead, as the next test shows.
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"read-only.md", "Permission denied (os error 13)"},
      {"folder.md", "Is a directory (os error 21)"},
      {"missing/p.md", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto replaced = replace_file(dir_ / c.name, "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.error(), c.error);
  }
  EXPECT_EQ(read_file(dir_ / "read-only.md"), "locked");
  EXPECT_EQ(mode_of(dir_ / "read-only.md"), 0444u);
  // The failed save into "missing" must not have created that folder either.
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"folder.md", "read-only.md"}));
}

TEST_F(ReplaceFileTest, AMissingFileIsCreated) {
  ASSERT_TRUE(replace_file(file(), "fresh"));
  EXPECT_EQ(read_file(file()), "fresh");
}

TEST_F(ReplaceFileTest, AFullDiskKeepsTheOldText) {
  std::string old_text(20 * 1024, 'o');
  write_file(file(), old_text);
  // The limit of 24 KiB lies between the two sizes: the old 20 KiB can be written, while the new
  // 40 KiB fails part of the way through. That is the moment at which writing in place would
  // already have destroyed the old text.
  bool replaced = test::with_file_size_limit(24 * 1024, [&] {
    auto result = replace_file(file(), std::string(40 * 1024, 'n'));
    return !result && result.error() == "File too large (os error 27)";
  });
  EXPECT_TRUE(replaced) << "the write past the limit should fail with EFBIG";
  EXPECT_EQ(read_file(file()), old_text);
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"p.md"});
}

TEST(CreateNewFileTest, AFailedWriteLeavesNoPartialFile) {
  test::TempDir dir;
  // The 64 KiB text passes the 4 KiB limit, so the failure comes after some bytes could have been
  // written, and the empty folder proves that they were removed.
  bool failed = test::with_file_size_limit(4096, [&] {
    auto created = create_new_file(dir / "new.md", std::string(64 * 1024, 'x'));
    return !created && created.error() == "File too large (os error 27)";
  });
  EXPECT_TRUE(failed);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{});
}

// One named inotify event, copied out because the read buffer is overwritten by the next read.
struct FolderEvent {
  std::string name;
  uint32_t mask;
};

// What the kernel told a watcher of `folder` while `act` ran.
std::vector<FolderEvent> events_in(const std::filesystem::path& folder, const std::function<void()>& act) {
  // Non-blocking, so that the read loop ends with an error once the queue is empty instead of
  // waiting for more. The watch is added before `act` runs; the kernel queues the events until
  // they are read afterwards.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
  act();
  std::vector<FolderEvent> events;
  // Aligned for inotify_event because the records are read in place through a cast pointer.
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // Events about the watched folder itself carry no name and have a length of 0.
      if (event->len > 0) events.push_back({event->name, event->mask});
      // Records vary in size: `len` counts the name with its NUL padding, so the next header
      // starts that far past this one.
      at += sizeof(inotify_event) + event->len;
    }
  ::close(fd);
  return events;
}

// What the kernel told a watcher about `name` while `act` ran.
std::vector<uint32_t> events_for(const std::filesystem::path& folder, const std::string& name,
                                 const std::function<void()>& act) {
  std::vector<uint32_t> masks;
  for (const FolderEvent& event : events_in(folder, act))
    if (event.name == name) masks.push_back(event.mask);
  return masks;
}

// A sync client or the vault's watcher that reads a new prompt the moment
// its name appears must find the whole text, never an empty file.
TEST(CreateNewFileTest, TheFileAppearsUnderItsNameWholeAndNothingIsWrittenThere) {
  test::TempDir dir;
  const std::string text(1 << 20, 'p');
  const auto events = events_for(dir.path(), "new.md", [&] { ASSERT_TRUE(create_new_file(dir / "new.md", text)); });
  // A single move is the whole history of the name. A create, modify or close-write event here
  // would mean that the text was written under the final name, where a reader could catch it half
  // done.
  EXPECT_EQ(events, std::vector<uint32_t>{IN_MOVED_TO});
  EXPECT_EQ(read_file(dir / "new.md"), text);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"new.md"});
}

TEST(CreateNewFileTest, ATakenNameIsLeftAsItWas) {
  // The dangling link matters because an existence test that follows links would call the name
  // free.
  const std::vector<std::pair<const char*, std::function<void(const std::filesystem::path&)>>> taken = {
      {"a file", [](const std::filesystem::path& path) { write_file(path, "mine"); }},
      {"a dangling link", [](const std::filesystem::path& path) { std::filesystem::create_symlink("gone.md", path); }},
  };
  for (const auto& [what, make] : taken) {
    SCOPED_TRACE(what);
    test::TempDir dir;
    make(dir / "new.md");
    auto created = create_new_file(dir / "new.md", "text");
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), "File exists (os error 17)");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"new.md"});
    // symlink_status looks at the entry itself; the dangling link has no content to read, so just
    // the plain file's text is compared.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "new.md"))) {
      EXPECT_EQ(read_file(dir / "new.md"), "mine");
    }
  }
}

// A temporary is named after its file, so a file whose name is near the
// longest allowed once could not be saved ("File name too long"): the
// temporary's name is cut to fit, at a character, and stays hidden and no
// prompt's name.
TEST(HiddenTemporaryTest, AFileWithANameAsLongAsAllowedCanBeReplacedAndCreated) {
  std::string letters;
  // Each letter takes two bytes, so 125 of them give 250 bytes, and "nn.md" brings the name to
  // 255, the longest that common Linux file systems allow.
  for (int i = 0; i < 125; ++i) letters += "\xC3\xA9";
  // The plain names are 241, 242 and 255 bytes long. The first leaves 14 bytes below 255 for what
  // the temporary adds; with the second, the name must be cut.
  struct Case {
    const char* what;
    std::string name;
  } cases[] = {
      {"a name with room for the temporary's additions", std::string(238, 'n') + ".md"},
      {"one byte longer", std::string(239, 'n') + ".md"},
      {"the longest name", std::string(252, 'n') + ".md"},
      {"the longest name in two-byte letters", letters + "nn.md"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    write_file(dir / c.name, "old");
    std::string fresh = c.name;
    // Changes the last letter before the extension, giving a second name of equal length. For 241
    // bytes that is index 237.
    fresh[fresh.size() - std::string_view("n.md").size()] = 'f';
    auto events = events_in(dir.path(), [&] {
      auto replaced = replace_file(dir / c.name, "new");
      EXPECT_TRUE(replaced) << replaced.error();
      auto created = create_new_file(dir / fresh, "created");
      EXPECT_TRUE(created) << created.error();
    });
    EXPECT_EQ(read_file(dir / c.name), "new");
    EXPECT_EQ(read_file(dir / fresh), "created");
    EXPECT_EQ(names_in(dir.path()).size(), 2u);
    size_t temporaries = 0;
    for (const FolderEvent& event : events) {
      // Both final names arrive by a move, so a create event belongs to a temporary. Two are
      // expected: one from the replacement and one from the creation.
      if (!(event.mask & IN_CREATE)) continue;
      ++temporaries;
      EXPECT_TRUE(event.name.starts_with(".")) << event.name;
      EXPECT_TRUE(event.name.ends_with(".tmp")) << event.name;
      EXPECT_FALSE(is_prompt_file_name(event.name)) << event.name;
      // Cutting through a two-byte letter would leave half a character and fail here.
      EXPECT_TRUE(is_valid_utf8(event.name)) << event.name;
    }
    EXPECT_EQ(temporaries, 2u);
  }
}

}  // namespace
}  // namespace qb::common
