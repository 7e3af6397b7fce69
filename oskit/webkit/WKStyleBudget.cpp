#include "oskit/webkit/WKStyleBudget.h"

#include "oskit/foundation/NSLog.h"

namespace oskit
{
namespace
{
// Adds `more` to `used`: whether the sum stays within `most`; the first time it does not, logs the line,
// which holds `most` as its one number.
bool takeWithin(std::uint64_t& used, std::uint64_t more, std::uint64_t most, bool& logged, const char* line)
{
    used += more;
    if (used <= most)
    {
        return true;
    }
    if (!logged)
    {
        logged = true;
        NSLog(line, static_cast<unsigned long long>(most));
    }
    return false;
}
} // namespace

bool WKStyleBudget::take(std::uint64_t tests)
{
    return takeWithin(_used, tests, kMaxSelectorTests, _logged,
                      "Web view: styling the page takes more than %llu selector tests; the elements past that "
                      "keep only the default styles");
}

bool WKStyleBudget::takeGenerated(std::uint64_t characters)
{
    return takeWithin(_generated, characters, kMaxGeneratedCharacters, _generatedLogged,
                      "Web view: the page generates more than %llu characters of content before and after its "
                      "elements; the elements past that have none");
}
} // namespace oskit
