/*
 * Hands analytics events and prompt enhancement to their modules along with a callback that
 * answers the page. The bodies send no reply themselves once the arguments are taken; adding one
 * would answer the call twice.
 */
#include "analytics/track_event.h"
#include "app_state/prompt_manager.h"
#include "commands/app_services.h"
#include "commands/commands.h"
#include "enhancer/enhancer.h"

namespace qb::commands {

void track_event(Invocation& call) {
  // Absent or null properties report the event with none of the page's own.
  auto args = call.take(arg::Text{"eventName"}, arg::OptionalObject{"properties"});
  if (!args) return;
  auto& [event_name, properties] = *args;
  auto& manager = call.services().prompts;
  // `answer_with` keeps its own copy of the reply, so the callback does not depend on this
  // invocation still existing.
  analytics::track_event(*manager.analytics(), manager.get_distinct_id(), event_name, properties,
                         answer_with(call.reply()));
}

void enhance_prompt(Invocation& call) {
  auto args = call.take(arg::Text{"prompt"}, arg::Text{"mode"}, arg::OptionalText{"stylePrompt"});
  if (!args) return;
  auto& [prompt, mode, style_prompt] = *args;
  auto& services = call.services();
  // The mode is passed on as the page's plain text, with no check here; an absent or null style
  // prompt arrives as an empty optional.
  enhancer::enhance_prompt(services.http, services.enhancer, services.prompts.get_device_id(), prompt, mode,
                           style_prompt, answer_with(call.reply()));
}

}  // namespace qb::commands
