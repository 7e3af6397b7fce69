// The parameters of the game's reports to the bridge: one flat JSON object written by a JSON writer,
// so text from the locale or from remote settings (quotes, backslashes, control characters) always
// yields valid JSON.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ReportParams
{
// {"key":"value",...} in the given order; {} when empty.
std::string strings(const std::vector<std::pair<std::string, std::string>>& members);
// {"key":value} with an integer value.
std::string integer(const std::string& key, long long value);
// A member that is a number or a text.
using Member = std::pair<std::string, std::variant<long long, std::string>>;
// {"key":value,...} in the given order, numbers as numbers and texts as strings; {} when empty.
std::string mixed(const std::vector<Member>& members);
} // namespace ReportParams
