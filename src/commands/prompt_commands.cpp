// The legacy prompt list. Each command makes its change, replies, and then
// reports its usage event: the reply never waits for the analytics service.
#include "analytics/backend_events.h"
#include "app_state/prompt_manager.h"
#include "commands/app_services.h"
#include "commands/commands.h"

namespace qb::commands {
namespace {

// Gathers what the usage events say about a prompt; its title and body are not among these facts.
analytics::PromptFacts facts_of(const legacy_db::Prompt& prompt) {
  return {prompt.id, prompt.is_favorite, prompt.usage_count, prompt.created_at};
}

// The database's own errors reach the page as shared-state errors.
template <class T>
std::expected<T, app_state::PromptError> from_database(sql::Result<T> result) {
  if (result) return std::move(*result);
  // Gives database failures the same error type as the manager's own, so the bodies pass either to
  // `call.fail` alike.
  return std::unexpected(app_state::PromptError::database(result.error()));
}

}  // namespace

void create_prompt(Invocation& call) {
  auto args = call.take(arg::Text{"title"}, arg::Text{"body"});
  if (!args) return;
  auto& manager = call.services().prompts;
  auto& [title, body] = *args;
  // Counted before the insert, so the event carries the number of prompts that existed without the
  // new one: with 4 stored, it reports 4. A failed count ends the call with nothing created.
  auto count = from_database(manager.database().count_prompts());
  if (!count) return call.fail(count.error());
  auto created = manager.create_prompt(title, body);
  if (!created) return call.fail(created.error());
  // `created` is passed without a move because the event below still needs its id.
  call.reply().ok(*created);
  report_prompt_created(*manager.analytics(), manager.get_distinct_id(), created->id, title, body, *count);
}

void update_prompt(Invocation& call) {
  auto args = call.take(arg::Text{"id"}, arg::Text{"title"}, arg::Text{"body"});
  if (!args) return;
  auto& manager = call.services().prompts;
  auto& [id, title, body] = *args;
  // The old text has to be read before the update replaces it, since the event is given both
  // versions. If the read fails, the prompt is left unchanged.
  auto before = from_database(manager.database().get_prompt(id));
  if (!before) return call.fail(before.error());
  auto updated = manager.update_prompt(id, title, body);
  if (!updated) return call.fail(updated.error());
  call.reply().ok(*updated);
  // The facts come from the updated prompt, while the earlier title and body come from `before`;
  // the new text is passed last.
  report_prompt_updated(*manager.analytics(), manager.get_distinct_id(), facts_of(*updated), before->title,
                        before->body, title, body);
}

void delete_prompt(Invocation& call) {
  auto args = call.take(arg::Text{"id"});
  if (!args) return;
  auto& manager = call.services().prompts;
  auto& [id] = *args;
  // Read while the prompt still exists, because the event describes it after it has been deleted.
  auto before = from_database(manager.database().get_prompt(id));
  if (!before) return call.fail(before.error());
  // This count still includes the prompt about to go: deleting one of 5 reports 5. Both reads come
  // before the deletion, so a failure in either leaves the list as it was.
  auto count = from_database(manager.database().count_prompts());
  if (!count) return call.fail(count.error());
  // A failed deletion is answered with its error and reports no event.
  if (auto deleted = manager.delete_prompt(id); !deleted) return call.fail(deleted.error());
  call.reply().ok(nullptr);
  report_prompt_deleted(*manager.analytics(), manager.get_distinct_id(), facts_of(*before), *count);
}

void toggle_favorite(Invocation& call) {
  auto args = call.take(arg::Text{"id"});
  if (!args) return;
  auto& manager = call.services().prompts;
  auto& [id] = *args;
  auto toggled = manager.toggle_favorite(id);
  if (!toggled) return call.fail(toggled.error());
  call.reply().ok(*toggled);
  // The event describes the same returned prompt that the page was just sent, so no second read is
  // needed.
  report_favorite_toggled(*manager.analytics(), manager.get_distinct_id(), facts_of(*toggled));
}

void increment_usage(Invocation& call) {
  auto args = call.take(arg::Text{"id"});
  if (!args) return;
  auto& manager = call.services().prompts;
  auto& [id] = *args;
  auto used = manager.increment_usage(id);
  if (!used) return call.fail(used.error());
  call.reply().ok(*used);
  // Reached only after a successful increment; the count in the event is the one in the returned
  // prompt.
  report_prompt_used(*manager.analytics(), manager.get_distinct_id(), facts_of(*used));
}

}  // namespace qb::commands
