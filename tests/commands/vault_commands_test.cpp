// The vault commands over a real vault folder and search cache.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "commands/app_fixture.h"
#include "common/page_texts.h"
#include "common/prompt_size.h"
#include "support/captured_lines.h"
#include "support/eventually.h"

namespace qb::test {
namespace {

class VaultCommandsTest : public AppFixture {
 protected:
  void SetUp() override { start(); }

  std::filesystem::path vault() const { return home_ / "Prompts"; }

  // Makes ~/Prompts the vault with `files` and indexes it. The pass that
  // choosing a vault starts in the background has ended when it returns, so
  // the folder changes of a test are not raced by it.
  void open_vault(const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::create_directories(vault());
    for (const auto& [name, text] : files) write_file(vault() / name, text);
    ASSERT_EQ(call("set_vault_directory", {{"path", "~/Prompts"}}), Answer(nullptr));
    auto indexed = call("rescan_vault");
    ASSERT_TRUE(indexed) << indexed.error();
    ASSERT_TRUE(eventually([this] {
      for (const std::string& line : lines_.err())
        if (line.starts_with("Cache in line with the vault folder: ")) return true;
      return false;
    }));
  }

  Json error_of(const Answer& answer) { return answer ? Json("<success>") : answer.error(); }

  CapturedLines lines_;

  // The text the editor saves for `loaded` (a `get_prompt_file` reply) with `body`.
  static std::string editor_text(const Json& loaded, const std::string& body) {
    return "---\ntitle: \"" + loaded["title"].get<std::string>() + "\"\nis_favorite: " +
           (loaded["is_favorite"].get<bool>() ? "true" : "false") + "\n---\n\n" + body;
  }

  Json row_of(const std::string& file_path) {
    auto listed = call("search_prompts", {{"query", ""}});
    EXPECT_TRUE(listed) << listed.error();
    if (!listed) return nullptr;
    for (const auto& row : (*listed)["results"])
      if (row["file_path"] == file_path) return row;
    return nullptr;
  }
};

struct FileIdentity {
  ino_t inode;
  timespec modified;
};

FileIdentity identity_of(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return {info.st_ino, info.st_mtim};
}

TEST_F(VaultCommandsTest, StateBeforeAndAfterChoosingAVault) {
  EXPECT_EQ(call("get_vault_state"), Answer(Json{{"path", nullptr}, {"file_count", 0}, {"indexed", false}}));
  EXPECT_EQ(error_of(call("open_vault_in_finder")), Json("No vault directory set"));
  EXPECT_EQ(error_of(call("create_vault_file", {{"content", "x"}})), Json("No vault directory set"));

  open_vault({{"a.md", "---\ntitle: Alpha\n---\nfirst body"}, {"b.md", "second body"}});
  EXPECT_EQ(call("get_vault_state"), Answer(Json{{"path", vault().string()}, {"file_count", 2}, {"indexed", true}}));
  EXPECT_EQ(call("open_vault_in_finder"), Answer(nullptr));
}

TEST_F(VaultCommandsTest, SearchRepliesPageAndTotal) {
  open_vault({{"a.md", "---\ntitle: Alpha\n---\nwrite a poem"}, {"b.md", "poem about the sea"}, {"c.md", "other"}});
  auto found = call("search_prompts", {{"query", "poem"}, {"limit", 1}});
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ((*found)["total"], 2);
  EXPECT_EQ((*found)["results"].size(), 1u);
  auto browse = call("search_prompts", {{"query", ""}});
  ASSERT_TRUE(browse);
  EXPECT_EQ((*browse)["total"], 3);
  EXPECT_TRUE(call("search_prompts", {{"query", "poem"}, {"limit", -1}}));
}

TEST_F(VaultCommandsTest, NewFilesAreNamedFromTheirTitle) {
  open_vault({});
  struct Case {
    std::string content, file;
  } cases[] = {
      {"---\ntitle: Hello World!\n---\nbody", "hello-world.md"},
      {"---\ntitle: Hello World!\n---\nagain", "hello-world-2.md"},
      {"---\ntitle: a/b\n---\n", "ab.md"},
      {"no header", "untitled.md"},
      {"---\ntitle: '?\?\?'\n---\n", "untitled-2.md"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("create_vault_file", {{"content", c.content}}), Answer(Json((vault() / c.file).string())));
    EXPECT_EQ(read_file(vault() / c.file), c.content);
  }
}

TEST_F(VaultCommandsTest, NewFileNeverWritesThroughALink) {
  open_vault({});
  std::filesystem::create_symlink(home_ / "outside.md", vault() / "untitled.md");  // dangling
  EXPECT_EQ(call("create_vault_file", {{"content", "x"}}), Answer(Json((vault() / "untitled-2.md").string())));
  EXPECT_FALSE(std::filesystem::exists(home_ / "outside.md"));
}

TEST_F(VaultCommandsTest, PathRulesComeInTheirOrder) {
  open_vault({{"a.md", "alpha"}});
  struct Case {
    std::string command;
    Json args;
    std::string error;
  } cases[] = {
      {"toggle_favorite_vault", {{"filePath", "./a.md"}}, "File is not indexed"},
      {"increment_usage_vault", {{"filePath", "/etc/passwd"}}, "Absolute paths are not allowed"},
      {"update_vault_file", {{"filePath", "../x.md"}, {"content", ""}}, "File is not indexed"},
      {"reveal_file_in_finder", {{"filePath", "../x.md"}}, "Path traversal is not allowed"},
      {"reveal_file_in_finder", {{"filePath", "gone.md"}}, "File not found: gone.md"},
      {"get_full_prompt_body", {{"filePath", "a/../../x.md"}}, "Path traversal is not allowed"},
      {"delete_vault_file", {{"filePath", "never.md"}}, "File is not indexed"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(call(c.command, c.args)), Json(c.error)) << c.command;
}

TEST_F(VaultCommandsTest, FavouriteUsageAndUpdate) {
  open_vault({{"a.md", "alpha body"}});
  EXPECT_EQ(call("toggle_favorite_vault", {{"filePath", "a.md"}}), Answer(nullptr));
  EXPECT_NE(read_file(vault() / "a.md").find("is_favorite: true"), std::string::npos);
  EXPECT_EQ(call("increment_usage_vault", {{"filePath", "a.md"}}), Answer(nullptr));
  auto row = (*call("search_prompts", {{"query", ""}}))["results"][0];
  EXPECT_EQ(row["is_favorite"], true);
  EXPECT_EQ(row["usage_count"], 1);

  EXPECT_EQ(call("update_vault_file", {{"filePath", "a.md"}, {"content", "new text"}}), Answer(nullptr));
  EXPECT_EQ(read_file(vault() / "a.md"), "new text");
}

TEST_F(VaultCommandsTest, SavingAnEditKeepsTheHeaderKeysTheUserWrote) {
  open_vault({{"a.md", "---\ntitle: Old\naliases: [x, y]\ntags:\n  - work\nis_favorite: true\n---\nold body"},
              {"broken.md", "---\ntitle: [\n---\nbody"}});
  EXPECT_EQ(call("update_vault_file",
                 {{"filePath", "a.md"}, {"content", "---\ntitle: \"New \\\"one\\\"\"\nis_favorite: true\n---\n\nnew body"}}),
            Answer(nullptr));
  EXPECT_EQ(read_file(vault() / "a.md"),
            "---\ntitle: \"New \\\"one\\\"\"\naliases: [x, y]\ntags:\n  - work\nis_favorite: true\n---\n\nnew body");

  // A header that cannot be read is not rewritten.
  EXPECT_EQ(error_of(call("update_vault_file", {{"filePath", "broken.md"}, {"content", "---\ntitle: \"T\"\n---\nN"}})),
            Json("Failed to update file: Cannot update the header: it is not valid YAML"));
  EXPECT_EQ(read_file(vault() / "broken.md"), "---\ntitle: [\n---\nbody");
}

// The favourite toggle writes the file, so it passes the same path rule as
// every other write: no way out of the vault through a linked sub-folder.
// A prompt file larger than the vault reads would be written and then
// never listed: a create or a save that would write one is refused before
// anything is written, with the text the editor shows; a file of exactly
// the largest size is written and read.
TEST_F(VaultCommandsTest, ACreateOrSaveLargerThanTheVaultReadsIsRefused) {
  const std::string header = "---\ntitle: \"Big\"\nis_favorite: false\n---\n\n";
  const std::string saved_before = header + "old body";
  open_vault({{"a.md", saved_before}});
  auto text_of = [&](size_t file_bytes) { return header + std::string(file_bytes - header.size(), 'x'); };
  for (size_t bytes : {common::kMaxPromptFileBytes + 1, common::kMaxPromptFileBytes + 512 * 1024}) {
    SCOPED_TRACE(bytes);
    const std::string content = text_of(bytes);
    EXPECT_EQ(error_of(call("create_vault_file", {{"content", content}})), Json(std::string(common::kPromptTooLarge)));
    EXPECT_EQ(error_of(call("update_vault_file", {{"filePath", "a.md"}, {"content", content}})),
              Json(std::string(common::kPromptTooLarge)));
    EXPECT_EQ(read_file(vault() / "a.md"), saved_before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(vault()), std::filesystem::directory_iterator()), 2)
        << "a.md and the cache's folder only";
  }

  const std::string largest = text_of(common::kMaxPromptFileBytes);
  auto created = call("create_vault_file", {{"content", largest}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(read_file(created->get<std::string>()), largest);
  ASSERT_EQ(call("update_vault_file", {{"filePath", "a.md"}, {"content", largest}}), Answer(nullptr));
  EXPECT_EQ(read_file(vault() / "a.md"), largest);
  auto loaded = call("get_prompt_file", {{"filePath", "a.md"}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ((*loaded)["body"].get<std::string>().size(), largest.size() - header.size());
}

TEST_F(VaultCommandsTest, TheToggleNeverWritesOutsideTheVault) {
  open_vault({{"notes/a.md", "inside"}});
  write_file(home_ / "elsewhere" / "a.md", "outside the vault");
  std::filesystem::remove_all(vault() / "notes");
  std::filesystem::create_symlink(home_ / "elsewhere", vault() / "notes");
  EXPECT_EQ(error_of(call("toggle_favorite_vault", {{"filePath", "notes/a.md"}})), Json("Path escapes vault directory"));
  EXPECT_EQ(error_of(call("update_vault_file", {{"filePath", "notes/a.md"}, {"content", "x"}})),
            Json("Path escapes vault directory"));
  EXPECT_EQ(read_file(home_ / "elsewhere" / "a.md"), "outside the vault");
}

// The editor loads the file itself, body untrimmed, with the hash of what it
// read; a save naming that hash is refused once another program changed the
// file, and the file keeps the other program's text.
TEST_F(VaultCommandsTest, ASaveNeverOverwritesAChangeTheEditorHasNotSeen) {
  open_vault({{"a.md", "---\ntitle: Alpha\n---\n\n    indented code\n"}});
  auto loaded = call("get_prompt_file", {{"filePath", "a.md"}});
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ((*loaded)["title"], "Alpha");
  EXPECT_EQ((*loaded)["body"], "    indented code\n");
  EXPECT_EQ((*loaded)["is_favorite"], false);
  EXPECT_EQ((*loaded)["content_hash"], row_of("a.md")["file_hash"]);

  const std::string changed = read_file(vault() / "a.md") + "a line another program added\n";
  write_file(vault() / "a.md", changed);
  std::string content = editor_text(*loaded, "    edited code\n");
  EXPECT_EQ(error_of(call("update_vault_file", {{"filePath", "a.md"}, {"content", content},
                                                {"loadedHash", (*loaded)["content_hash"]}})),
            Json(std::string(common::kChangedOnDisk)));
  EXPECT_EQ(read_file(vault() / "a.md"), changed);

  auto reloaded = call("get_prompt_file", {{"filePath", "a.md"}});
  ASSERT_TRUE(reloaded) << reloaded.error();
  EXPECT_EQ(call("update_vault_file", {{"filePath", "a.md"}, {"content", content},
                                       {"loadedHash", (*reloaded)["content_hash"]}}),
            Answer(nullptr));
  EXPECT_EQ(read_file(vault() / "a.md"), "---\ntitle: Alpha\n---\n\n    edited code\n");
}

TEST_F(VaultCommandsTest, ASaveWithoutAChangeLeavesTheFileUntouched) {
  const std::string text = "\xEF\xBB\xBF---\r\ntitle: Alpha # mine\r\ntags: [a]\r\n---\r\n\r\n  body\r\n\r\n";
  open_vault({{"a.md", text}, {"plain.md", "    code first\n"}});
  for (const char* name : {"a.md", "plain.md"}) {
    SCOPED_TRACE(name);
    FileIdentity before = identity_of(vault() / name);
    auto loaded = call("get_prompt_file", {{"filePath", name}});
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(call("update_vault_file", {{"filePath", name},
                                         {"content", editor_text(*loaded, (*loaded)["body"])},
                                         {"loadedHash", (*loaded)["content_hash"]}}),
              Answer(nullptr));
    FileIdentity after = identity_of(vault() / name);
    EXPECT_EQ(after.inode, before.inode);
    EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec);
    EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec);
  }
  EXPECT_EQ(read_file(vault() / "a.md"), text);
  EXPECT_EQ(read_file(vault() / "plain.md"), "    code first\n");
}

// An indexed path that has become a symbolic link, or now passes through
// one, is not the indexed file: no read for editing, no save, no toggle and
// no delete lands in the file the link names, inside the vault or not.
TEST_F(VaultCommandsTest, WritesActOnlyOnTheIndexedFileItself) {
  const std::string target_text = "---\ntitle: B\n---\nthe other prompt";
  struct Case {
    const char* name;
    std::string file_path;
    std::function<void(const std::filesystem::path&)> relink;
  } cases[] = {
      {"the file is now a link", "a.md",
       [](const std::filesystem::path& vault) {
         std::filesystem::remove(vault / "a.md");
         std::filesystem::create_symlink("sub/b.md", vault / "a.md");
       }},
      {"its folder is now a link", "notes/a.md",
       [](const std::filesystem::path& vault) {
         std::filesystem::remove_all(vault / "notes");
         std::filesystem::create_symlink("sub", vault / "notes");
         std::filesystem::rename(vault / "sub" / "b.md", vault / "sub" / "a.md");
       }},
  };
  open_vault({{"a.md", "alpha"}, {"notes/a.md", "notes alpha"}, {"sub/b.md", target_text}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.relink(vault());
    std::filesystem::path target = std::filesystem::canonical(vault() / c.file_path);
    Json requests[] = {
        Json{{"command", "get_prompt_file"}, {"args", {{"filePath", c.file_path}}}},
        Json{{"command", "update_vault_file"}, {"args", {{"filePath", c.file_path}, {"content", "EDITED"}}}},
        Json{{"command", "toggle_favorite_vault"}, {"args", {{"filePath", c.file_path}}}},
        Json{{"command", "delete_vault_file"}, {"args", {{"filePath", c.file_path}}}},
    };
    for (const Json& request : requests)
      EXPECT_EQ(error_of(call(request["command"], request["args"])), Json("File is not indexed")) << request;
    EXPECT_EQ(read_file(target), target_text);
  }
}

// The cache follows the file: a header the toggle cannot write leaves the
// row's flag as it was, so the list never shows a star the file lacks.
TEST_F(VaultCommandsTest, AFailedFavouriteWriteLeavesTheRowAsItWas) {
  open_vault({{"a.md", "alpha"}});
  std::filesystem::permissions(vault() / "a.md", std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
  auto toggled = call("toggle_favorite_vault", {{"filePath", "a.md"}});
  ASSERT_FALSE(toggled);
  EXPECT_NE(toggled.error().get<std::string>().find("Permission denied"), std::string::npos) << toggled.error();
  EXPECT_EQ(read_file(vault() / "a.md"), "alpha");
  EXPECT_EQ(row_of("a.md")["is_favorite"], false);

  std::filesystem::permissions(vault() / "a.md", std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_EQ(call("toggle_favorite_vault", {{"filePath", "a.md"}}), Answer(nullptr));
  EXPECT_EQ(row_of("a.md")["is_favorite"], true);
  EXPECT_EQ(read_file(vault() / "a.md"), "---\nis_favorite: true\n---\n\nalpha");
}

TEST_F(VaultCommandsTest, AVeryLongTitleGetsAShortenedFileName) {
  open_vault({});
  std::string title;
  for (int i = 0; i < 100; ++i) title += "\xC3\xA9t\xC3\xA9 ";  // 6 bytes a word: the cut meets a character
  std::string content = "---\ntitle: " + title + "\n---\nbody";
  auto created = call("create_vault_file", {{"content", content}});
  ASSERT_TRUE(created) << created.error();
  std::filesystem::path file = created->get<std::string>();
  EXPECT_LE(file.filename().string().size(), 255u);
  EXPECT_TRUE(file.filename().string().starts_with("\xC3\xA9t\xC3\xA9-\xC3\xA9t\xC3\xA9-"));
  EXPECT_EQ(read_file(file), content);
}

// The hidden temporary of a save or a favourite toggle is named after the
// file, and still fits beside a file whose name is near the longest allowed.
TEST_F(VaultCommandsTest, AFileWithANameNearTheLongestAllowedCanBeSavedAndMadeAFavourite) {
  const std::string name = std::string(250, 'n') + ".md";
  open_vault({{name, "alpha"}});
  EXPECT_EQ(call("update_vault_file", {{"filePath", name}, {"content", "new text"}}), Answer(nullptr));
  EXPECT_EQ(call("toggle_favorite_vault", {{"filePath", name}}), Answer(nullptr));
  EXPECT_EQ(read_file(vault() / name), "---\nis_favorite: true\n---\n\nnew text");
  EXPECT_EQ(row_of(name)["is_favorite"], true);
}

TEST_F(VaultCommandsTest, FullBodyFallsBackToTheFile) {
  open_vault({{"a.md", "---\ntitle: A\n---\n\n  indexed body  \n"}});
  EXPECT_EQ(call("get_full_prompt_body", {{"filePath", "a.md"}}), Answer(Json("indexed body")));
  write_file(vault() / "later.md", "---\ntitle: L\n---\nnot yet indexed");
  write_file(vault() / "empty.md", "");
  EXPECT_EQ(call("get_full_prompt_body", {{"filePath", "later.md"}}), Answer(Json("not yet indexed")));
  EXPECT_EQ(call("get_full_prompt_body", {{"filePath", "empty.md"}}), Answer(Json("")));
  auto missing = call("get_full_prompt_body", {{"filePath", "nope.md"}});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().get<std::string>().starts_with("Failed to read markdown file: ")) << missing.error();
}

// Makes a folder read-only for this process while it lives: by its
// permission bits for a user, by a read-only bind mount for root, whom the
// bits do not stop. `made()` is false where neither can be done.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      made_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    made_ = mounted_ && ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyFolder() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    else ::chmod(folder_.c_str(), 0755);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool made() const { return made_; }

 private:
  std::filesystem::path folder_;
  bool mounted_ = false;
  bool made_ = false;
};

// A file that cannot be removed is no deleted prompt: the reply says why,
// and the row stays, so the list goes on showing what is on the disk.
TEST_F(VaultCommandsTest, ADeleteThatCannotRemoveTheFileFailsAndKeepsTheRow) {
  open_vault({{"locked/a.md", "alpha"}});
  {
    ReadOnlyFolder locked(vault() / "locked");
    if (!locked.made()) GTEST_SKIP() << "cannot make a read-only folder here";
    auto deleted = call("delete_vault_file", {{"filePath", "locked/a.md"}});
    ASSERT_FALSE(deleted);
    const std::string cause = ::geteuid() == 0 ? "Read-only file system (os error 30)" : "Permission denied (os error 13)";
    EXPECT_EQ(deleted.error(), Json("Failed to delete file locked/a.md: " + cause));
    EXPECT_EQ(read_file(vault() / "locked" / "a.md"), "alpha");
    EXPECT_NE(row_of("locked/a.md"), nullptr);
  }
  EXPECT_EQ(call("delete_vault_file", {{"filePath", "locked/a.md"}}), Answer(nullptr));
  EXPECT_FALSE(std::filesystem::exists(vault() / "locked" / "a.md"));
  EXPECT_EQ(row_of("locked/a.md"), nullptr);
}

// A vault folder that is not there, from the start (a drive not mounted
// yet) or since it was deleted while the program runs: every command that
// needs it says so in the same words, and the state says what is left.
TEST_F(VaultCommandsTest, EveryCommandThatNeedsAMissingVaultFolderSaysSo) {
  open_vault({{"a.md", "alpha"}});
  const Json missing = "Vault folder not found: " + vault().string();
  const std::pair<const char*, Json> requests[] = {
      {"create_vault_file", {{"content", "---\ntitle: \"New\"\n---\nbody"}}},
      {"get_prompt_file", {{"filePath", "a.md"}}},
      {"update_vault_file", {{"filePath", "a.md"}, {"content", "new text"}}},
      {"delete_vault_file", {{"filePath", "a.md"}}},
      {"toggle_favorite_vault", {{"filePath", "a.md"}}},
      {"increment_usage_vault", {{"filePath", "a.md"}}},
      {"get_full_prompt_body", {{"filePath", "a.md"}}},
      {"search_prompts", {{"query", ""}}},
      {"search_prompts", {{"query", "alpha"}}},
      {"rescan_vault", Json::object()},
      {"reveal_file_in_finder", {{"filePath", "a.md"}}},
      {"open_vault_in_finder", Json::object()},
  };
  auto search_fails_so = [&] { return error_of(call("search_prompts", {{"query", ""}})) == missing; };
  const struct {
    const char* name;
    std::function<void()> lose_folder;
  } phases[] = {
      {"missing from the start",
       [&] {
         std::filesystem::remove_all(vault());
         start();
       }},
      {"deleted while running",
       [&] {
         write_file(vault() / "a.md", "alpha");
         ASSERT_TRUE(eventually([&] {
           auto listed = call("search_prompts", {{"query", ""}});
           return listed && (*listed)["total"] == 1;
         }));
         std::filesystem::remove_all(vault());
         ASSERT_TRUE(eventually(search_fails_so));
       }},
  };
  for (const auto& phase : phases) {
    SCOPED_TRACE(phase.name);
    phase.lose_folder();
    for (const auto& [command, args] : requests) EXPECT_EQ(error_of(call(command, args)), missing) << command;
    EXPECT_EQ(call("get_vault_state"),
              Answer(Json{{"path", vault().string()}, {"file_count", 0}, {"indexed", false}}));
    EXPECT_FALSE(std::filesystem::exists(vault()));
  }
}

TEST_F(VaultCommandsTest, DeleteRemovesFileAndRow) {
  open_vault({{"a.md", "alpha"}, {"b.md", "beta"}});
  EXPECT_EQ(call("delete_vault_file", {{"filePath", "a.md"}}), Answer(nullptr));
  EXPECT_FALSE(std::filesystem::exists(vault() / "a.md"));
  std::filesystem::remove(vault() / "b.md");  // already gone from the disk
  EXPECT_EQ(call("delete_vault_file", {{"filePath", "b.md"}}), Answer(nullptr));
  EXPECT_EQ((*call("get_vault_state"))["file_count"], 0);
  EXPECT_EQ(error_of(call("delete_vault_file", {{"filePath", "b.md"}})), Json("File is not indexed"));
}

}  // namespace
}  // namespace qb::test
