// The `track_event` command body: reports one event of a page.
//
// Neither the name nor the properties are checked; `MixpanelClient` adds the
// common properties, replacing a page's values under the same keys.
#pragma once

#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "analytics/analytics_client.h"

namespace qb::analytics {

// The command's reply: null, or the failure's display text.
using TrackEventDone = std::function<void(std::expected<nlohmann::ordered_json, std::string>)>;

// `properties` absent or null means none of the page's own. `done` runs once
// the service accepted the event ("Mixpanel request error: ..." or
// "Analytics disabled" when it did not).
void track_event(AnalyticsClient& analytics, std::string distinct_id, std::string event_name,
                 std::optional<nlohmann::ordered_json> properties, TrackEventDone done);

}  // namespace qb::analytics
