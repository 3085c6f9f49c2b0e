// Preferences: an in-memory map of typed values, read from and written atomically to one JSON file.
#include "platform/storage.h"

#include "platform/internal/file_io.h"
#include "platform/internal/json_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>

namespace platform
{

namespace
{

// Floats are stored as floats so the file shows 0.1 rather than the double nearest to 0.1f.
using PrefsJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, float>;

constexpr std::string_view log_source = "storage";

bool is_continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there does not start one.
std::size_t utf8_sequence_length(std::string_view s, std::size_t i)
{
    auto at = [&](std::size_t k) -> unsigned char { return i + k < s.size() ? (unsigned char)s[i + k] : 0; };
    unsigned char c = at(0);
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return is_continuation(at(1)) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF)
    {
        // E0 would be overlong below A0, ED would encode surrogates from A0 up.
        unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
        unsigned char hi = c == 0xED ? 0x9F : 0xBF;
        return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4)
    {
        // F0 would be overlong below 90, F4 would pass U+10FFFF from 90 up.
        unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
        return at(1) >= lo && at(1) <= hi && is_continuation(at(2)) && is_continuation(at(3)) ? 4 : 0;
    }
    return 0;
}

bool is_valid_utf8(std::string_view s)
{
    for (std::size_t i = 0; i < s.size();)
    {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string replace_bad_utf8(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
    {
        std::size_t n = utf8_sequence_length(s, i);
        if (n == 0)
        {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(s, i, n);
        i += n;
    }
    return out;
}

// Text as it will be stored: bad bytes become U+FFFD, and the change is logged with the key it happened in.
std::string clean_text(std::string_view s, std::string_view key, bool is_key, const Log& log)
{
    if (is_valid_utf8(s))
        return std::string(s);
    std::string clean = replace_bad_utf8(s);
    std::string shown_key = is_key ? clean : replace_bad_utf8(key);
    log.warning(log_source, "preferences: the " + std::string(is_key ? "key" : "value of") + " \"" + shown_key +
                                "\" is not valid UTF-8; bad bytes stored as U+FFFD");
    return clean;
}

// The same type as Preferences::Value, which this file's helpers cannot name.
using StoredValue = std::variant<std::string, int, float>;

std::optional<StoredValue> stored_value(const nlohmann::json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    // Non-negative numbers parse as unsigned, the rest as signed; either way only the int range is ours.
    int i = 0;
    if (v.is_number_integer())
        return detail::json_int(v, i) ? std::optional<StoredValue>(i) : std::nullopt;
    // A float literal beyond the float range (1e39) is refused rather than stored as infinity.
    float f = 0;
    if (v.is_number_float() && detail::json_float(v, f))
        return f;
    return std::nullopt;
}

} // namespace

std::unique_ptr<Preferences> Preferences::load(std::string file_path, const Log& log)
{
    std::unique_ptr<Preferences> prefs(new Preferences(std::move(file_path), log));
    prefs->read_file();
    return prefs;
}

Preferences::Preferences(std::string file_path, const Log& log) : path_(std::move(file_path)), log_(&log)
{
}

Preferences::~Preferences()
{
    if (!dirty_)
        return;
    Status saved = save();
    if (!saved)
        log_->error(log_source, "preferences lost at shutdown: " + saved.error().text());
}

void Preferences::read_file()
{
    bool missing = false;
    // A preferences file is one flat object: anything nested or large is not ours.
    auto doc = detail::read_json_file(path_, detail::JsonLimits{.max_bytes = 1024 * 1024, .max_depth = 16}, &missing);
    if (!doc && missing)
        return;

    std::string problem;
    std::map<std::string, Value, std::less<>> values;
    if (!doc)
        problem = doc.error().message;
    else if (!doc->is_object())
        problem = "not a JSON object";
    else
        for (auto it = doc->begin(); problem.empty() && it != doc->end(); ++it)
        {
            std::optional<StoredValue> value = stored_value(it.value());
            if (value)
                values.emplace(it.key(), std::move(*value));
            else
                // The kind, not the value: a value can be nested without end or hold megabytes.
                problem = "key \"" + it.key() + "\" holds " + (it.value().is_number() ? std::string("a number out of range")
                                                                                      : std::string("a JSON ") +
                                                                                            it.value().type_name()) +
                          ", not a text, int or float";
        }
    if (problem.empty())
    {
        values_ = std::move(values);
        return;
    }

    // Keep the broken file for a person to look at; the next save would otherwise overwrite it without a trace.
    std::string aside = path_ + ".bad";
    int moved = std::rename(path_.c_str(), aside.c_str());
    int error = errno;
    if (moved == 0)
        log_->warning(log_source, "preferences " + path_ + " unreadable (" + problem + "); kept as " + aside +
                                      ", starting with no preferences");
    else
        log_->error(log_source, "preferences " + path_ + " unreadable (" + problem + ") and cannot be moved to " +
                                    aside + " (" + detail::errno_text(error) + "); starting with no preferences");
}

bool Preferences::has_key(std::string_view key) const
{
    if (is_valid_utf8(key))
        return values_.find(key) != values_.end();
    return values_.find(replace_bad_utf8(key)) != values_.end();
}

std::string Preferences::get_string(std::string_view key, std::string_view fallback) const
{
    auto it = is_valid_utf8(key) ? values_.find(key) : values_.find(replace_bad_utf8(key));
    if (it == values_.end() || !std::holds_alternative<std::string>(it->second))
        return std::string(fallback);
    return std::get<std::string>(it->second);
}

int Preferences::get_int(std::string_view key, int fallback) const
{
    auto it = is_valid_utf8(key) ? values_.find(key) : values_.find(replace_bad_utf8(key));
    if (it == values_.end() || !std::holds_alternative<int>(it->second))
        return fallback;
    return std::get<int>(it->second);
}

float Preferences::get_float(std::string_view key, float fallback) const
{
    auto it = is_valid_utf8(key) ? values_.find(key) : values_.find(replace_bad_utf8(key));
    if (it == values_.end() || !std::holds_alternative<float>(it->second))
        return fallback;
    return std::get<float>(it->second);
}

void Preferences::set_string(std::string_view key, std::string_view value)
{
    set_value(key, clean_text(value, key, false, *log_));
}

void Preferences::set_int(std::string_view key, int value)
{
    set_value(key, value);
}

void Preferences::set_float(std::string_view key, float value)
{
    if (!std::isfinite(value))
    {
        log_->warning(log_source, "preferences: " + replace_bad_utf8(key) + " not set, " + std::to_string(value) +
                                      " cannot be stored");
        return;
    }
    set_value(key, value);
}

void Preferences::set_value(std::string_view key, Value value)
{
    std::string clean_key = clean_text(key, key, true, *log_);
    auto it = values_.find(clean_key);
    if (it != values_.end())
    {
        if (it->second == value)
            return;
        it->second = std::move(value);
    }
    else
    {
        values_.emplace(std::move(clean_key), std::move(value));
    }
    dirty_ = true;
}

void Preferences::delete_key(std::string_view key)
{
    auto it = is_valid_utf8(key) ? values_.find(key) : values_.find(replace_bad_utf8(key));
    if (it == values_.end())
        return;
    values_.erase(it);
    dirty_ = true;
}

void Preferences::delete_all()
{
    if (values_.empty())
        return;
    values_.clear();
    dirty_ = true;
}

Status Preferences::save()
{
    if (!dirty_)
        return Ok{};
    std::string text;
    try
    {
        PrefsJson doc = PrefsJson::object();
        for (const auto& [key, value] : values_)
            std::visit([&, &key = key](const auto& v) { doc[key] = v; }, value);
        text = doc.dump(2, ' ', false) + "\n";
    }
    catch (const nlohmann::json::exception& e)
    {
        return Error{.where = path_, .path = {}, .message = std::string("cannot encode preferences: ") + e.what()};
    }
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    Status written = detail::write_atomic(path_, bytes);
    if (written)
        dirty_ = false;
    return written;
}

} // namespace platform
