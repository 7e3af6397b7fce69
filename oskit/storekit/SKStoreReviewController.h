// The store's review prompt: asked for in a window scene; recorded, nothing is shown.
#pragma once

#include <string>

namespace oskit
{
class SKStoreReviewController
{
public:
    // The scene is named by the caller ("" when the application has no connected scene).
    static void requestReviewInScene(const std::string& scene);
};
} // namespace oskit
