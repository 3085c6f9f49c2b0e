// Whole-file reads with a size cap and atomic replacement over POSIX calls, so every failure has its errno.
#include "platform/internal/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform::detail
{

namespace
{

Error file_error(const std::string& path, std::string what, int error)
{
    return Error{.where = path, .path = {}, .message = std::move(what) + ": " + errno_text(error)};
}

// Closes on every path out; the close result matters only after writing, where it is checked by hand.
class Fd
{
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    int release()
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

std::string parent_folder(const std::string& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool write_all(int fd, std::span<const std::uint8_t> bytes, int& error)
{
    std::size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

} // namespace

std::string errno_text(int error)
{
    return std::system_category().message(error);
}

Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path, std::size_t max_bytes, bool* missing)
{
    if (missing)
        *missing = false;
    // O_NONBLOCK so that a FIFO at the path cannot hang the main thread; regular files ignore it.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0)
    {
        int error = errno;
        if (missing && error == ENOENT)
            *missing = true;
        return file_error(path, "cannot open for reading", error);
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0)
        return file_error(path, "cannot read its size", errno);
    if (!S_ISREG(st.st_mode))
        return Error{.where = path, .path = {}, .message = "not a regular file"};
    if (std::uint64_t(st.st_size) > max_bytes)
        return Error{.where = path, .path = {},
                     .message = "file is " + std::to_string(st.st_size) + " bytes, more than the limit of " +
                                std::to_string(max_bytes)};

    std::vector<std::uint8_t> bytes(std::size_t(st.st_size));
    std::size_t done = 0;
    for (;;)
    {
        // The file may grow while we read it: keep room for one byte past the cap to notice that.
        if (done == bytes.size())
        {
            if (bytes.size() > max_bytes)
                return Error{.where = path, .path = {},
                             .message = "file grew past the limit of " + std::to_string(max_bytes) + " bytes"};
            std::size_t room = max_bytes == SIZE_MAX ? max_bytes : max_bytes + 1;
            bytes.resize(std::min(room, bytes.size() + 4096));
        }
        ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return file_error(path, "cannot read", errno);
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes.resize(done);
    return bytes;
}

Status write_atomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::string temp = path + ".tmpXXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.get() < 0)
        return file_error(path, "cannot create a temporary file next to it", errno);

    auto fail = [&](std::string what, int error) -> Status {
        ::unlink(temp.c_str());
        return file_error(path, std::move(what), error);
    };

    // mkostemp makes the file private; keep the mode of the file being replaced, else the usual 0644.
    struct stat old{};
    mode_t mode = ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
    if (::fchmod(fd.get(), mode) != 0)
        return fail("cannot set the mode of the temporary file", errno);

    int error = 0;
    if (!write_all(fd.get(), bytes, error))
        return fail("cannot write", error);
    if (::fsync(fd.get()) != 0)
        return fail("cannot flush to disk", errno);
    if (::close(fd.release()) != 0)
        return fail("cannot close", errno);
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return fail("cannot replace", errno);

    // The rename is only durable once the folder is flushed. The new content is in place by now, so a failure
    // here is no reason to report the write as failed.
    Fd folder(::open(parent_folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0)
        ::fsync(folder.get());
    return Ok{};
}

} // namespace platform::detail
