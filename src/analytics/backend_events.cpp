/*
 * Turns what a command knows of its change into a named event with a small JSON object and hands
 * it to the `AnalyticsClient`. The public functions differ only in the properties they build and
 * in whether a failure is logged; they all end in `report`, which starts the send and attaches the
 * callback that sees the outcome. Values are copied or moved into the JSON before the call
 * returns, so the caller's texts and `PromptFacts` need not outlive it.
 */
#include "analytics/backend_events.h"

#include "common/clock.h"
#include "common/diagnostics.h"
#include "config_store/config_store.h"

namespace qb::analytics {
namespace {

using Json = nlohmann::ordered_json;

// Whole days, with the remainder dropped: a prompt made 90000 s ago is 1 day old, one made 86399 s
// ago is 0.
int64_t prompt_age_days(int64_t created_at) { return (common::unix_now() - created_at) / 86400; }

// Reports the event; `log_failure` decides whether a failure leaves a line.
void report(AnalyticsClient& analytics, std::string distinct_id, std::string event, Json properties,
            bool log_failure) {
  // `event` is passed as a copy because the callback captures it too, and the order in which
  // arguments are evaluated is not fixed: a move here could leave the log line without its name.
  analytics.track(event, std::move(properties), std::move(distinct_id), [event, log_failure](TrackResult result) {
    if (!result && log_failure)
      common::log_error_line("[Analytics] Failed to track '" + event + "': " + result.error().message());
  });
}

}  // namespace

void report_app_launched(AnalyticsClient& analytics, std::string distinct_id) {
  report(analytics, std::move(distinct_id), "App Launched",
         Json{{"platform", kPlatformName}, {"app_version", QB_APP_VERSION}}, false);
}

void report_prompt_created(AnalyticsClient& analytics, std::string distinct_id, std::string prompt_id,
                           std::string_view title, std::string_view body, int64_t count_before) {
  // The lengths are bytes, not characters, so a UTF-8 "é" counts as 2. With `count_before` 0 the
  // event carries a total of 1 and `is_first_prompt` true; with 4 it carries 5 and false.
  report(analytics, std::move(distinct_id), "Prompt Created",
         Json{{"prompt_id", std::move(prompt_id)},
              {"title_length", int64_t(title.size())},
              {"body_length", int64_t(body.size())},
              {"source", "manual"},
              {"total_prompt_count", count_before + 1},
              {"is_first_prompt", count_before == 0}},
         true);
}

void report_prompt_deleted(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& deleted,
                           int64_t count_before) {
  // The count was taken while the prompt still existed, hence the minus one: 3 before gives a
  // total of 2.
  report(analytics, std::move(distinct_id), "Prompt Deleted",
         Json{{"prompt_id", deleted.id},
              {"was_favorite", deleted.is_favorite},
              {"usage_count", deleted.usage_count},
              {"prompt_age_days", prompt_age_days(deleted.created_at)},
              {"total_prompt_count", count_before - 1}},
         true);
}

void report_favorite_toggled(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& toggled) {
  // The flag is read as the new state, so a true `is_favorite` gives "Prompt Favorited" and
  // `new_status` true.
  report(analytics, std::move(distinct_id), toggled.is_favorite ? "Prompt Favorited" : "Prompt Unfavorited",
         Json{{"prompt_id", toggled.id},
              {"new_status", toggled.is_favorite},
              {"usage_count", toggled.usage_count},
              {"prompt_age_days", prompt_age_days(toggled.created_at)}},
         false);
}

void report_prompt_used(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& used) {
  report(analytics, std::move(distinct_id), "Prompt Used",
         Json{{"prompt_id", used.id},
              {"usage_count", used.usage_count},
              {"is_favorite", used.is_favorite},
              {"prompt_age_days", prompt_age_days(used.created_at)}},
         false);
}

void report_prompt_updated(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& updated,
                           std::string_view old_title, std::string_view old_body, std::string_view new_title,
                           std::string_view new_body) {
  // Sizes become signed before the subtraction, since unsigned ones would wrap when a text
  // shrinks: 12 bytes cut to 9 gives -3. A rewrite of equal length shows as changed with a delta
  // of 0.
  report(analytics, std::move(distinct_id), "Prompt Updated",
         Json{{"prompt_id", updated.id},
              {"title_changed", new_title != old_title},
              {"body_changed", new_body != old_body},
              {"title_length_delta", int64_t(new_title.size()) - int64_t(old_title.size())},
              {"body_length_delta", int64_t(new_body.size()) - int64_t(old_body.size())},
              {"prompt_age_days", prompt_age_days(updated.created_at)},
              {"usage_count", updated.usage_count}},
         false);
}

void report_global_shortcut_changed(AnalyticsClient& analytics, std::string distinct_id,
                                    const std::optional<std::string>& stored, std::string new_shortcut) {
  // Choosing the default explicitly when nothing is stored therefore counts as no change.
  std::string previous = stored.value_or(std::string(config_store::kDefaultShortcut));
  if (previous == new_shortcut) return;
  // Describes the old shortcut, and must be worked out before `previous` is moved into the JSON.
  bool was_default = previous == config_store::kDefaultShortcut;
  report(analytics, std::move(distinct_id), "Global Shortcut Changed",
         Json{{"old_shortcut", std::move(previous)},
              {"new_shortcut", std::move(new_shortcut)},
              {"is_default_shortcut", was_default}},
         false);
}

}  // namespace qb::analytics
