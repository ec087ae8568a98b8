/*
 * Passes a page's event to the `AnalyticsClient` and turns the outcome into the command's reply.
 */
#include "analytics/track_event.h"

namespace qb::analytics {

void track_event(AnalyticsClient& analytics, std::string distinct_id, std::string event_name,
                 std::optional<nlohmann::ordered_json> properties, TrackEventDone done) {
  // A JSON null is a present value, so it is folded into the absent case here.
  if (properties && properties->is_null()) properties.reset();
  analytics.track(std::move(event_name), std::move(properties), std::move(distinct_id),
                  [done = std::move(done)](TrackResult result) {
                    if (result) done(nullptr);
                    else done(std::unexpected(result.error().message()));
                  });
}

}  // namespace qb::analytics
