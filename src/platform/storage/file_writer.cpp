// The background writer: one worker, one slot per path, the newest content wins.
#include "platform/file_writer.h"

#include "platform/internal/file_io.h"
#include "base/log.h"

#include <algorithm>

namespace platform
{

FileWriter::FileWriter() : worker_([this](std::stop_token stop) { run(stop); }) {}

FileWriter::~FileWriter()
{
    finish();
    worker_.request_stop();
    wake_.notify_all();
}

void FileWriter::write(const std::string& path, std::span<const std::uint8_t> bytes)
{
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[path];
        slot.bytes.assign(bytes.begin(), bytes.end());
        if (!slot.queued)
        {
            slot.queued = true;
            ++pending_;
        }
    }
    wake_.notify_one();
}

void FileWriter::finish()
{
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return pending_ == 0; });
}

std::vector<WriteReport> FileWriter::take_reports()
{
    std::lock_guard lock(mutex_);
    std::vector<WriteReport> out;
    out.swap(reports_);
    return out;
}

int FileWriter::pending() const
{
    std::lock_guard lock(mutex_);
    return pending_;
}

void FileWriter::run(std::stop_token stop)
{
    // The worker's own buffer: a slot's bytes are swapped into it, so the owner may queue the next content while
    // this one is being flushed.
    std::vector<std::uint8_t> bytes;
    std::string path;
    std::unique_lock lock(mutex_);
    for (;;)
    {
        wake_.wait(lock, stop, [&] { return pending_ > 0; });
        if (pending_ == 0)
            return; // stop asked with nothing left to do
        auto it = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return s.second.queued; });
        ARENA_ASSERT(it != slots_.end(), "a pending write has no queued slot");
        path = it->first;
        bytes.swap(it->second.bytes);
        it->second.queued = false;

        lock.unlock();
        Status status = detail::write_atomic(path, bytes);
        lock.lock();

        // Hand the buffer back unless newer content arrived meanwhile, so steady saves reuse both buffers.
        Slot& slot = slots_[path];
        if (!slot.queued)
            slot.bytes.swap(bytes);
        reports_.push_back(WriteReport{path, std::move(status)});
        --pending_;
        if (pending_ == 0)
            idle_.notify_all();
    }
}

} // namespace platform
