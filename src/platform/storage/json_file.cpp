// The bounded JSON reader shared by scenes, templates, the style file, net.json and the preferences.
#include "platform/internal/json_file.h"

#include "platform/internal/file_io.h"

#include <cmath>
#include <limits>

namespace platform::detail
{

namespace
{

// The deepest nesting of arrays and objects in the text, stopping once past `limit`. Brackets inside strings do not
// count; text that is not JSON at all is left for the parser to name.
int nesting_depth(std::string_view text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        char c = text[i];
        if (in_string)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"')
            in_string = true;
        else if (c == '[' || c == '{')
        {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                return deepest;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

} // namespace

Result<nlohmann::json> parse_json(std::string_view text, const std::string& file, const JsonLimits& limits)
{
    if (text.size() > limits.max_bytes)
        return Error{file, "", "file is " + std::to_string(text.size()) + " bytes, more than the limit of " +
                                   std::to_string(limits.max_bytes)};
    if (nesting_depth(text, limits.max_depth) > limits.max_depth)
        return Error{file, "", "arrays and objects nested deeper than " + std::to_string(limits.max_depth) +
                                   " levels"};
    try
    {
        return nlohmann::json::parse(text.begin(), text.end());
    }
    catch (const nlohmann::json::exception& e)
    {
        // Parse errors and numbers out of range (1e400) alike: the file is at fault, not the game.
        return Error{file, "", std::string("not valid JSON: ") + e.what()};
    }
}

Result<nlohmann::json> read_json_file(const std::string& path, const JsonLimits& limits, bool* missing)
{
    auto bytes = read_whole_file(path, limits.max_bytes, missing);
    if (!bytes)
        return bytes.error();
    return parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path, limits);
}

bool json_float(const nlohmann::json& j, float& out)
{
    if (!j.is_number())
        return false;
    double d = j.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > double(std::numeric_limits<float>::max()))
        return false;
    out = float(d);
    return true;
}

bool json_int(const nlohmann::json& j, int& out)
{
    if (j.is_number_unsigned())
    {
        if (j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<int>::max()))
            return false;
        out = int(j.get<std::uint64_t>());
        return true;
    }
    if (!j.is_number_integer())
        return false;
    std::int64_t v = j.get<std::int64_t>();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = int(v);
    return true;
}

} // namespace platform::detail
