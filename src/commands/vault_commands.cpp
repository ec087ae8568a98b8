// The vault commands. Every path the page names is vault-relative and
// passes the path rules before any file is touched; the prompt files are
// written by the vault service, and the folder watcher brings the cache along.
#include "commands/app_services.h"
#include "commands/commands.h"
#include "common/text.h"
#include "file_parser/file_parser.h"
#include "linux/xdg_paths.h"
#include "vault_manager/path_rules.h"
#include "vault_manager/vault_manager.h"

namespace qb::commands {
namespace {

constexpr const char* kNoVault = "No vault directory set";

// Taking an error code keeps the lookup from throwing; a path that cannot be examined counts as
// absent.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// `filePath`, validated and in the cache.
std::optional<std::string> indexed_file_path(Invocation& call) {
  auto args = call.take(arg::Text{"filePath"});
  if (!args) return std::nullopt;
  auto& [file_path] = *args;
  // This refusal and the next one answer the call before returning nothing, so a caller must not
  // answer again on an empty result.
  if (auto checked = vault_manager::validate_relative_path(file_path); !checked) {
    call.fail(checked.error());
    return std::nullopt;
  }
  // Comes after the path rules, so the vault is not asked to index a path they refuse.
  if (auto indexed = call.services().vault.ensure_indexed(file_path); !indexed) {
    call.fail(indexed.error());
    return std::nullopt;
  }
  // `file_path` refers into the local `args`, so without the move the text would be copied.
  return std::move(file_path);
}

}  // namespace

// Without a cache database there is nothing to count, so the count stays 0 and the call still
// succeeds; a count that fails, by contrast, fails the whole call.
void get_vault_state(Invocation& call) {
  auto& vault = call.services().vault;
  auto folder = vault.vault_path();
  int64_t file_count = 0;
  if (vault.has_cache_db()) {
    auto count = vault.get_file_count();
    if (!count) return call.fail(count.error());
    file_count = *count;
  }
  // A Linux path may hold bytes that are not UTF-8, which JSON cannot carry, hence the lossy text.
  // With no folder chosen, `path` is null rather than an empty string.
  call.reply().ok(Json{{"path", folder ? Json(common::lossy_path_text(*folder)) : Json(nullptr)},
                       {"file_count", static_cast<uint64_t>(file_count)},
                       {"indexed", vault.is_indexed()}});
}

void set_vault_directory(Invocation& call) {
  auto args = call.take(arg::Text{"path"});
  if (!args) return;
  auto& [path] = *args;
  auto& vault = call.services().vault;
  // A leading home shorthand is expanded here, with `HOME` taken from the process environment,
  // before the vault sees the path.
  auto chosen = vault.set_vault_directory(vault_manager::expand_home(path, linux::process_env("HOME")));
  // Whatever changed in the folder since its cache was last written.
  if (chosen) vault.reconcile_in_background();
  // The reply tells only whether the folder was set; how the background reconciliation ends is not
  // part of it.
  call.send(chosen);
}

// Answers with the result of the indexing itself, unlike choosing a folder, which leaves the
// reconciliation to the background.
void rescan_vault(Invocation& call) {
  call.send(call.services().vault.index_vault());
}

void open_vault_in_finder(Invocation& call) {
  auto& app = call.services();
  auto folder = app.vault.vault_path();
  if (!folder) return call.fail(kNoVault);
  // A folder can be set and yet be gone from the disk, so this is checked apart from `kNoVault`
  // and fails with its own message.
  if (auto present = app.vault.ensure_folder_present(); !present) return call.fail(present.error());
  call.send(app.shell.opener().open_folder(*folder));
}

void reveal_file_in_finder(Invocation& call) {
  auto args = call.take(arg::Text{"filePath"});
  if (!args) return;
  auto& [file_path] = *args;
  auto& app = call.services();
  auto folder = app.vault.vault_path();
  if (!folder) return call.fail(kNoVault);
  if (auto present = app.vault.ensure_folder_present(); !present) return call.fail(present.error());
  // Existence is checked on the resolved path, so a name the resolver refuses gets the resolver's
  // error and not "File not found".
  auto resolved = vault_manager::resolve_vault_path(*folder, file_path);
  if (!resolved) return call.fail(resolved.error());
  if (!file_exists(*resolved)) return call.fail("File not found: " + file_path);
  call.send(app.shell.opener().reveal(*resolved));
}

void search_prompts(Invocation& call) {
  auto args = call.take(arg::Text{"query"}, arg::OptionalInt{"limit"}, arg::OptionalInt{"offset"});
  if (!args) return;
  auto& [query, limit, offset] = *args;
  auto& vault = call.services().vault;
  // The page and the total are two separate queries. Both get `superseded()`, so a newer search
  // can make either of them pointless, and a failure of either leaves the page without partial
  // results.
  auto page = vault.search_files(query, limit, offset, call.superseded());
  if (!page) return call.fail(page.error());
  // The count takes neither limit nor offset: with a limit of 20 and 57 matches, the reply holds
  // at most 20 results and a total of 57.
  auto total = vault.get_search_result_count(query, call.superseded());
  if (!total) return call.fail(total.error());
  call.reply().ok(Json{{"results", *page}, {"total", static_cast<uint64_t>(*total)}});
}

// Sends a result only when the helper yields a path; otherwise the helper's refusal stands as the
// answer.
void toggle_favorite_vault(Invocation& call) {
  if (auto file_path = indexed_file_path(call))
    call.send(call.services().vault.toggle_favorite(*file_path));
}

// Follows the same path as `toggle_favorite_vault`: validated and indexed first, then changed, so
// the vault has an entry to count on.
void increment_usage_vault(Invocation& call) {
  if (auto file_path = indexed_file_path(call))
    call.send(call.services().vault.increment_usage(*file_path));
}

void get_full_prompt_body(Invocation& call) {
  auto args = call.take(arg::Text{"filePath"});
  if (!args) return;
  auto& [file_path] = *args;
  auto& vault = call.services().vault;
  // Checked before the cache is asked, because an answer from the cache returns without ever
  // reaching `resolve_vault_path`.
  if (auto valid = vault_manager::validate_relative_path(file_path); !valid) return call.fail(valid.error());
  // A cache without a body is no failure yet: control falls through to the file, and only an error
  // from there reaches the page.
  if (auto body = vault.get_full_body(file_path)) return call.reply().ok(*body);

  // The cache cannot answer: read the file itself, indexed or not.
  auto folder = vault.vault_path();
  if (!folder) return call.fail(kNoVault);
  if (auto present = vault.ensure_folder_present(); !present) return call.fail(present.error());
  auto resolved = vault_manager::resolve_vault_path(*folder, file_path);
  if (!resolved) return call.fail(resolved.error());
  auto document = file_parser::parse_markdown_file(*resolved);
  if (document) return call.reply().ok(document->body);
  // A file with nothing in it is a prompt with an empty body, so this one kind of parse error is
  // answered as a success.
  if (document.error().kind() == file_parser::ParseError::Kind::EmptyFile) return call.reply().ok("");
  call.fail(document.error());
}

void get_prompt_file(Invocation& call) {
  auto args = call.take(arg::Text{"filePath"});
  if (!args) return;
  auto& [file_path] = *args;
  auto& vault = call.services().vault;
  auto prompt = vault.read_for_editing(file_path);
  if (!prompt) return call.fail(prompt.error());
  // The hash leaves together with the body it belongs to, so a later save can name this version as
  // its `loadedHash`.
  call.reply().ok(Json{{"title", prompt->title},
                       {"body", prompt->body},
                       {"is_favorite", prompt->is_favorite},
                       {"content_hash", prompt->content_hash}});
}

void create_vault_file(Invocation& call) {
  auto args = call.take(arg::Text{"content"});
  if (!args) return;
  auto& [content] = *args;
  auto& vault = call.services().vault;
  // The call brings content but no name, so the reply is where the page learns which path the new
  // prompt got.
  auto path = vault.create_file(content);
  if (!path) return call.fail(path.error());
  call.reply().ok(common::lossy_path_text(*path));
}

// `loadedHash`, when given, names the version the editor loaded: a file
// changed since then is not overwritten.
void update_vault_file(Invocation& call) {
  // `loadedHash` is optional: a save without it still reaches the vault, with no loaded version to
  // compare the file against.
  auto args = call.take(arg::Text{"filePath"}, arg::Text{"content"}, arg::OptionalText{"loadedHash"});
  if (!args) return;
  auto& [file_path, content, loaded_hash] = *args;
  auto& vault = call.services().vault;
  call.send(vault.update_file(file_path, content, loaded_hash));
}

void delete_vault_file(Invocation& call) {
  auto args = call.take(arg::Text{"filePath"});
  if (args) call.send(call.services().vault.delete_file(std::get<0>(*args)));
}

}  // namespace qb::commands
