// Atomic file writes on a thread of their own, so that saving never holds a frame while the disk flushes.
#pragma once

#include "platform/base.h"
#include "base/result.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace platform
{

/// One finished write, handed back to the thread that asked for it.
struct WriteReport
{
    std::string path;
    Status status;
};

/// Replaces files atomically (temporary file, flush, rename) in the background.
///
/// write() copies the bytes and returns at once; when a path is written again before its turn came, only the newest
/// content is written. The bytes are copied into a buffer kept per path, so repeated writes of a record of the same
/// size allocate nothing. finish() waits until every write asked for so far is on disk; the destructor does the
/// same, so quitting never drops a save. The methods are for one owning thread; the worker touches only what it is
/// handed under the lock.
class FileWriter
{
public:
    FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;
    ~FileWriter();

    /// Queues `bytes` to replace the file at `path` (an absolute path whose folder exists).
    void write(const std::string& path, std::span<const std::uint8_t> bytes);
    /// Blocks until every queued write has been done.
    void finish();
    /// The writes done since the last call, oldest first; successes included, so a caller can tell when its data
    /// is safe.
    [[nodiscard]] std::vector<WriteReport> take_reports();
    /// Writes queued or in progress.
    [[nodiscard]] int pending() const;

private:
    struct Slot
    {
        std::vector<std::uint8_t> bytes;
        bool queued = false;
    };

    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::map<std::string, Slot, std::less<>> slots_;
    std::vector<WriteReport> reports_;
    int pending_ = 0;
    // Last, so that it stops and joins before the state it uses is destroyed.
    std::jthread worker_;
};

} // namespace platform
