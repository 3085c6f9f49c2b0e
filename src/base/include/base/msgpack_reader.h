// Reading msgpack straight from the bytes, one item at a time, without building an object tree: the hot decode
// paths (relayed events and streams, typed values) use it and need no allocation. It reads only well-formed items
// and says false for anything else (a short buffer, a kind it was not asked for, a value out of range), so a
// caller can hand such bytes to the full decoder, which says exactly what is wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace base
{

class MsgpackReader
{
public:
    explicit MsgpackReader(std::span<const std::uint8_t> bytes) : p_(bytes.data()), end_(bytes.data() + bytes.size())
    {
    }

    [[nodiscard]] bool at_end() const { return p_ == end_; }
    [[nodiscard]] std::size_t remaining() const { return std::size_t(end_ - p_); }
    /// The next item's first byte; false at the end.
    [[nodiscard]] bool peek(std::uint8_t& b) const
    {
        if (p_ == end_)
            return false;
        b = *p_;
        return true;
    }

    bool array(std::uint32_t& n)
    {
        std::uint8_t b = 0;
        if (!peek(b))
            return false;
        if ((b & 0xf0) == 0x90)
        {
            ++p_;
            n = b & 0x0f;
            return true;
        }
        if (b == 0xdc)
            return sized(2, n);
        if (b == 0xdd)
            return sized(4, n);
        return false;
    }

    /// Any integer form, as the msgpack library sorts it: a value >= 0 is positive whatever its form.
    bool integer(std::int64_t& v, bool& negative)
    {
        std::uint8_t b = 0;
        if (!peek(b))
            return false;
        std::uint64_t u = 0;
        if (b <= 0x7f)
        {
            ++p_;
            v = b;
            negative = false;
            return true;
        }
        if (b >= 0xe0)
        {
            ++p_;
            v = std::int8_t(b);
            negative = true;
            return true;
        }
        switch (b)
        {
        case 0xcc: return unsigned_of(1, v, negative);
        case 0xcd: return unsigned_of(2, v, negative);
        case 0xce: return unsigned_of(4, v, negative);
        case 0xcf:
            if (!big_endian(1, 8, u) || u > std::uint64_t(INT64_MAX))
                return false; // beyond what any caller takes; the full decoder words the error
            v = std::int64_t(u);
            negative = false;
            return true;
        case 0xd0: return signed_of(1, v, negative);
        case 0xd1: return signed_of(2, v, negative);
        case 0xd2: return signed_of(4, v, negative);
        case 0xd3: return signed_of(8, v, negative);
        default: return false;
        }
    }

    bool boolean(bool& v)
    {
        std::uint8_t b = 0;
        if (!peek(b) || (b != 0xc2 && b != 0xc3))
            return false;
        ++p_;
        v = b == 0xc3;
        return true;
    }

    bool nil()
    {
        std::uint8_t b = 0;
        if (!peek(b) || b != 0xc0)
            return false;
        ++p_;
        return true;
    }

    bool float32(float& v)
    {
        std::uint8_t b = 0;
        std::uint64_t bits = 0;
        if (!peek(b) || b != 0xca || !big_endian(1, 4, bits))
            return false;
        std::uint32_t u = std::uint32_t(bits);
        std::memcpy(&v, &u, 4);
        return true;
    }

    bool str(std::string_view& s)
    {
        std::uint8_t b = 0;
        std::uint32_t n = 0;
        if (!peek(b))
            return false;
        if ((b & 0xe0) == 0xa0)
        {
            ++p_;
            n = b & 0x1f;
        }
        else if (!(b == 0xd9 ? sized(1, n) : b == 0xda ? sized(2, n) : b == 0xdb ? sized(4, n) : false))
            return false;
        const std::uint8_t* at = nullptr;
        if (!take(n, at))
            return false;
        s = std::string_view(reinterpret_cast<const char*>(at), n);
        return true;
    }

    bool bin(std::span<const std::uint8_t>& out)
    {
        std::uint8_t b = 0;
        std::uint32_t n = 0;
        if (!peek(b) || !(b == 0xc4 ? sized(1, n) : b == 0xc5 ? sized(2, n) : b == 0xc6 ? sized(4, n) : false))
            return false;
        const std::uint8_t* at = nullptr;
        if (!take(n, at))
            return false;
        out = std::span<const std::uint8_t>(at, n);
        return true;
    }

    bool ext(std::int8_t& type, std::span<const std::uint8_t>& body)
    {
        std::uint8_t b = 0;
        std::uint32_t n = 0;
        if (!peek(b))
            return false;
        switch (b)
        {
        case 0xd4: n = 1; ++p_; break;
        case 0xd5: n = 2; ++p_; break;
        case 0xd6: n = 4; ++p_; break;
        case 0xd7: n = 8; ++p_; break;
        case 0xd8: n = 16; ++p_; break;
        case 0xc7:
            if (!sized(1, n))
                return false;
            break;
        case 0xc8:
            if (!sized(2, n))
                return false;
            break;
        case 0xc9:
            if (!sized(4, n))
                return false;
            break;
        default: return false;
        }
        const std::uint8_t* at = nullptr;
        if (!take(1, at))
            return false;
        type = std::int8_t(*at);
        if (!take(n, at))
            return false;
        body = std::span<const std::uint8_t>(at, n);
        return true;
    }

private:
    // Reads a big-endian number of `width` bytes after a `skip`-byte marker.
    bool big_endian(std::size_t skip, std::size_t width, std::uint64_t& u)
    {
        if (std::size_t(end_ - p_) < skip + width)
            return false;
        u = 0;
        for (std::size_t i = 0; i < width; ++i)
            u = (u << 8) | p_[skip + i];
        p_ += skip + width;
        return true;
    }
    bool sized(std::size_t width, std::uint32_t& n)
    {
        std::uint64_t u = 0;
        if (!big_endian(1, width, u))
            return false;
        n = std::uint32_t(u);
        return true;
    }
    bool unsigned_of(std::size_t width, std::int64_t& v, bool& negative)
    {
        std::uint64_t u = 0;
        if (!big_endian(1, width, u))
            return false;
        v = std::int64_t(u);
        negative = false;
        return true;
    }
    bool signed_of(std::size_t width, std::int64_t& v, bool& negative)
    {
        std::uint64_t u = 0;
        if (!big_endian(1, width, u))
            return false;
        // Sign-extend from the form's width.
        unsigned shift = unsigned(64 - 8 * width);
        v = std::int64_t(u << shift) >> shift;
        negative = v < 0;
        return true;
    }
    bool take(std::uint32_t n, const std::uint8_t*& at)
    {
        if (std::size_t(end_ - p_) < n)
            return false;
        at = p_;
        p_ += n;
        return true;
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
};

} // namespace base
