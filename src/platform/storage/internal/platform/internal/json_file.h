// Reading JSON from files we do not control: bounded in size and nesting, every parser error a content error.
#pragma once

#include "platform/base.h"
#include "base/result.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::detail
{

struct JsonLimits
{
    std::size_t max_bytes = 8u * 1024u * 1024u;
    /// Arrays and objects inside one another; the parser itself copes with any depth, but every reader that walks
    /// the tree recursively (dump, our loaders) would not.
    int max_depth = 128;
};

/// Parses `text`; an Error names `file` and says why (too large, nested too deeply, not valid JSON, a number out of
/// range). Never throws.
Result<nlohmann::json> parse_json(std::string_view text, const std::string& file, const JsonLimits& limits = {});

/// Reads and parses a regular file, refusing it before reading when it is larger than the limit. A missing file's
/// Error has `missing` set when asked for.
Result<nlohmann::json> read_json_file(const std::string& path, const JsonLimits& limits = {},
                                      bool* missing = nullptr);

/// A number as a float: false for a non-number and for a value a float cannot hold (beyond its range).
bool json_float(const nlohmann::json& j, float& out);
/// An integer as an int: false for a non-integer and for a value beyond the int range.
bool json_int(const nlohmann::json& j, int& out);

} // namespace platform::detail
