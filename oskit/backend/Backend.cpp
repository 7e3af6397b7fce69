// The backend in force.
#include "oskit/backend/Backend.h"

#include <atomic>

namespace oskit
{
namespace
{
// Holds the backend in force; the release store pairs with the acquire load, so readers see it
// built.
std::atomic<Backend*> s_current{nullptr};
}

Backend* Backend::current()
{
    return s_current.load(std::memory_order_acquire);
}

void Backend::setCurrent(Backend* backend)
{
    s_current.store(backend, std::memory_order_release);
}
} // namespace oskit
