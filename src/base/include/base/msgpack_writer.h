// Writing msgpack into a byte vector: shared by the typed value codec and the room service's protocol.
#pragma once

#include <msgpack.hpp>

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace base
{

/// msgpack's packer writes through any type with write(const char*, size_t); this one appends to a vector.
struct ByteWriter
{
    std::vector<std::uint8_t>& out;
    // resize and copy rather than insert: GCC 12 warns falsely about insert of a few bytes into a cleared vector.
    void write(const char* data, std::size_t size)
    {
        if (size == 0)
            return;
        std::size_t at = out.size();
        out.resize(at + size);
        std::memcpy(out.data() + at, data, size);
    }
};

using Packer = msgpack::packer<ByteWriter>;

inline void pack_bytes(Packer& p, std::span<const std::uint8_t> bytes)
{
    p.pack_bin(std::uint32_t(bytes.size()));
    p.pack_bin_body(reinterpret_cast<const char*>(bytes.data()), std::uint32_t(bytes.size()));
}

inline void pack_string(Packer& p, std::string_view s)
{
    p.pack_str(std::uint32_t(s.size()));
    p.pack_str_body(s.data(), std::uint32_t(s.size()));
}

} // namespace base
