// The vault commands over a real vault folder and search cache.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "commands/app_fixture.h"
#include "support/captured_lines.h"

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
    auto reconciled = [this] {
      for (const std::string& line : lines_.err())
        if (line.starts_with("Cache in line with the vault folder: ")) return true;
      return false;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reconciled() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(reconciled());
  }

  Json error_of(const Answer& answer) { return answer ? Json("<success>") : answer.error(); }

  CapturedLines lines_;
};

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
