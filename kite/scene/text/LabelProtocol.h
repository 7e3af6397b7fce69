// kite::LabelProtocol: what every node that shows a text offers, whatever draws it.
#pragma once

#include <string>

namespace kite
{
class LabelProtocol
{
public:
    virtual ~LabelProtocol() = default;
    virtual void setString(const std::string& label) = 0;
    virtual const std::string& getString() const = 0;
};
} // namespace kite
