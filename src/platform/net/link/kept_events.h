// The last reliable events raised in a room, encoded, kept to send again after a resume: one ring of bytes
// allocated once, so keeping an event never allocates. The oldest go first when it is full.
#pragma once

#include "base/log.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace platform::detail
{

class KeptEvents
{
public:
    /// Keeps at most `max_bytes` of events. Every event is at least `min_event_bytes` long, which bounds how
    /// many can be kept at once.
    KeptEvents(std::size_t max_bytes, std::size_t min_event_bytes)
        : max_bytes_(max_bytes), max_count_(max_bytes / std::max<std::size_t>(min_event_bytes, 1))
    {
        ARENA_ASSERT(max_bytes <= UINT32_MAX, "a kept event's place is 32 bits");
    }

    /// Keeps a copy, dropping the oldest as needed; one longer than the whole ring drops everything.
    void keep(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() > max_bytes_)
        {
            clear();
            return;
        }
        if (ring_.empty())
        {
            ring_.resize(max_bytes_);
            records_.resize(max_count_);
        }
        while (count_ > 0 && (used_ + bytes.size() > max_bytes_ || count_ == records_.size()))
            drop_oldest();
        std::size_t at = (head_ + used_) % max_bytes_;
        std::size_t first = std::min(bytes.size(), max_bytes_ - at);
        std::memcpy(ring_.data() + at, bytes.data(), first);
        std::memcpy(ring_.data(), bytes.data() + first, bytes.size() - first);
        records_[(first_record_ + count_) % records_.size()] = {std::uint32_t(at), std::uint32_t(bytes.size())};
        ++count_;
        used_ += bytes.size();
    }

    void clear()
    {
        head_ = used_ = 0;
        first_record_ = count_ = 0;
    }

    [[nodiscard]] std::size_t size() const { return count_; }
    [[nodiscard]] std::size_t bytes() const { return used_; }

    /// Event i (0 is the oldest kept); `scratch` holds it when it wraps round the ring's end.
    [[nodiscard]] std::span<const std::uint8_t> at(std::size_t i, std::vector<std::uint8_t>& scratch) const
    {
        const Record& r = records_[(first_record_ + i) % records_.size()];
        if (r.offset + r.size <= max_bytes_)
            return {ring_.data() + r.offset, r.size};
        std::size_t first = max_bytes_ - r.offset;
        scratch.assign(ring_.begin() + std::ptrdiff_t(r.offset), ring_.end());
        scratch.insert(scratch.end(), ring_.begin(), ring_.begin() + std::ptrdiff_t(r.size - first));
        return scratch;
    }

private:
    struct Record
    {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };

    void drop_oldest()
    {
        const Record& r = records_[first_record_];
        head_ = (head_ + r.size) % max_bytes_;
        used_ -= r.size;
        first_record_ = (first_record_ + 1) % records_.size();
        --count_;
        if (count_ == 0)
            head_ = used_ = 0;
    }

    std::size_t max_bytes_;
    std::size_t max_count_;
    std::vector<std::uint8_t> ring_;
    std::vector<Record> records_;
    std::size_t head_ = 0; // where the oldest kept byte is
    std::size_t used_ = 0;
    std::size_t first_record_ = 0;
    std::size_t count_ = 0;
};

} // namespace platform::detail
