// The review prompt, recorded.
#include "oskit/storekit/SKStoreReviewController.h"

#include "oskit/services/ServiceEventLog.h"

namespace oskit
{
void SKStoreReviewController::requestReviewInScene(const std::string& scene)
{
    ServiceEventLog::record("storekit", "requestReview", {{"scene", scene}});
}
} // namespace oskit
