// Resume tokens from the OS's random source, and their constant-time comparison.
#include "core/resume_token.h"

#include "base/log.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace service
{

ResumeToken make_resume_token()
{
    ResumeToken token{};
    std::size_t filled = 0;
    while (filled < token.size())
    {
        ssize_t got = getrandom(token.data() + filled, token.size() - filled, 0);
        if (got < 0 && errno == EINTR)
            continue;
        ARENA_ASSERT(got > 0, "getrandom gave no bytes for a resume token");
        if (got <= 0)
            std::abort();
        filled += std::size_t(got);
    }
    return token;
}

bool same_token(const ResumeToken& a, const ResumeToken& b)
{
    // volatile keeps the compiler from turning the loop back into an early-exit compare.
    volatile std::uint8_t diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff = std::uint8_t(diff | (a[i] ^ b[i]));
    return diff == 0;
}

} // namespace service
