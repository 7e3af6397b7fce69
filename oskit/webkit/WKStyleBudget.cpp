#include "oskit/webkit/WKStyleBudget.h"

#include "oskit/foundation/NSLog.h"

namespace oskit
{
bool WKStyleBudget::take(std::uint64_t tests)
{
    _used += tests;
    if (_used <= kMaxSelectorTests)
    {
        return true;
    }
    if (!_logged)
    {
        _logged = true;
        NSLog("Web view: styling the page takes more than %llu selector tests; the elements past that keep "
              "only the default styles",
              static_cast<unsigned long long>(kMaxSelectorTests));
    }
    return false;
}

bool WKStyleBudget::takeGenerated(std::uint64_t characters)
{
    _generated += characters;
    if (_generated <= kMaxGeneratedCharacters)
    {
        return true;
    }
    if (!_generatedLogged)
    {
        _generatedLogged = true;
        NSLog("Web view: the page generates more than %llu characters of content before and after its "
              "elements; the elements past that have none",
              static_cast<unsigned long long>(kMaxGeneratedCharacters));
    }
    return false;
}
} // namespace oskit
