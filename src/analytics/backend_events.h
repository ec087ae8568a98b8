// The usage events the backend reports itself.
//
// Each sender starts its report and returns: "App Launched" from start-up,
// the others once their command has made its change and replied, so a slow
// or unreachable service never holds a command back (its retries can take
// minutes). A failed "Prompt Created" or "Prompt Deleted" writes
// "[Analytics] Failed to track '<event>': " and the error to standard error;
// the other failures are dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analytics/analytics_client.h"

namespace qb::analytics {

// What a legacy prompt command knows of the prompt it changed.
struct PromptFacts {
  std::string id;
  bool is_favorite = false;
  int64_t usage_count = 0;
  int64_t created_at = 0;  // Unix seconds
};

// "App Launched" with the platform's name and the application version.
void report_app_launched(AnalyticsClient& analytics, std::string distinct_id);

// `count_before`: the legacy prompts counted before the creation.
void report_prompt_created(AnalyticsClient& analytics, std::string distinct_id, std::string prompt_id,
                           std::string_view title, std::string_view body, int64_t count_before);

// `deleted` as it was; `count_before`: the prompts counted before the deletion.
void report_prompt_deleted(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& deleted,
                           int64_t count_before);

// "Prompt Favorited" or "Prompt Unfavorited", after the flag was flipped.
void report_favorite_toggled(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& toggled);

// "Prompt Used", after the usage count was raised.
void report_prompt_used(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& used);

// "Prompt Updated", with the stored and the new texts.
void report_prompt_updated(AnalyticsClient& analytics, std::string distinct_id, const PromptFacts& updated,
                           std::string_view old_title, std::string_view old_body, std::string_view new_title,
                           std::string_view new_body);

// "Global Shortcut Changed" when `new_shortcut` differs from the one in
// effect (`stored`, or "Option+Command+P" when none is stored); otherwise
// nothing is sent.
void report_global_shortcut_changed(AnalyticsClient& analytics, std::string distinct_id,
                                    const std::optional<std::string>& stored, std::string new_shortcut);

}  // namespace qb::analytics
