// Result<T>: a value or an Error naming where the input went wrong; returned at every edge (files, bytes, options).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace base
{

/// What went wrong at an edge: `where` names the file, peer or option, `path` the place inside it.
struct Error
{
    std::string where;
    std::string path;
    std::string message;

    /// One line for a player or an operator: "where: path: message".
    [[nodiscard]] std::string text() const
    {
        std::string s = where;
        if (!path.empty())
            s += (s.empty() ? "" : ": ") + path;
        s += (s.empty() ? "" : ": ") + message;
        return s;
    }
};

/// Shaped like std::expected<T, Error>, which GCC 12 lacks in C++20.
template <typename T> class [[nodiscard]] Result
{
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    [[nodiscard]] bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { assert(ok()); return std::get<0>(v_); }
    const T& value() const { assert(ok()); return std::get<0>(v_); }
    T& operator*() { return value(); }
    T* operator->() { return &value(); }
    const Error& error() const { assert(!ok()); return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

/// Result of an edge operation that gives nothing back.
struct Ok
{
};
using Status = Result<Ok>;

} // namespace base
