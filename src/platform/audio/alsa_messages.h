// ALSA's own error lines while the output opens, kept from stderr and handed to our log instead.
#pragma once

#include <string>
#include <vector>

namespace platform
{

/// While it lives, the messages ALSA prints by itself (SDL's "alsa" driver loads ALSA; with no card it prints a
/// handful of lines per open) are kept instead of going to stderr. ALSA's handler is the process's and takes no
/// context, so the kept lines wait in one process-wide, bounded list until `take` hands them to the opener. When
/// it ends, ALSA prints by itself again. Without ALSA on the machine it does nothing.
class AlsaMessages
{
public:
    AlsaMessages();
    ~AlsaMessages();
    AlsaMessages(const AlsaMessages&) = delete;
    AlsaMessages& operator=(const AlsaMessages&) = delete;

    /// The lines kept since the last call, oldest first.
    [[nodiscard]] std::vector<std::string> take();

private:
    void* library_ = nullptr;
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    SetHandler set_handler_ = nullptr;
};

} // namespace platform
