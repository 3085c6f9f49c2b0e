// The sound output over SDL2 audio: SDL's audio thread pulls stereo blocks from the mixer.
#include "platform/audio.h"

#include "alsa_messages.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>

namespace platform
{

namespace
{

// What the audio thread sees: the mixer and a counter, nothing else.
struct Feed
{
    Mixer* mixer = nullptr;
    std::atomic<std::uint64_t> frames_mixed{0};
};

// Runs on SDL's audio thread. The mixer takes its own lock, so this is the whole of the hand-over.
void pull(void* userdata, Uint8* stream, int bytes)
{
    auto* feed = static_cast<Feed*>(userdata);
    std::span<float> block(reinterpret_cast<float*>(stream), static_cast<std::size_t>(bytes) / sizeof(float));
    feed->mixer->mix(block);
    feed->frames_mixed.fetch_add(block.size() / 2, std::memory_order_relaxed);
}

// Picks the driver for this one initialisation only. The override beats SDL_AUDIODRIVER, which a normal hint
// would not; resetting afterwards hands the choice back to the environment.
class DriverHint
{
public:
    explicit DriverHint(const std::string& driver) : set_(!driver.empty())
    {
        if (set_)
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    }
    ~DriverHint()
    {
        if (set_)
            SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    }
    DriverHint(const DriverHint&) = delete;
    DriverHint& operator=(const DriverHint&) = delete;

private:
    bool set_;
};

// What ALSA said by itself is detail for --verbose; the game's own line about the outcome follows it.
void log_library_lines(AlsaMessages& alsa, Log& log)
{
    for (const std::string& line : alsa.take())
        log.debug("audio", "alsa: " + line);
}

} // namespace

struct AudioDevice::State
{
    Feed feed;
    SDL_AudioDeviceID id = 0;
    std::string driver;
    int buffer_frames = 0;
};

std::unique_ptr<AudioDevice> AudioDevice::open(Mixer& mixer, Log& log, const AudioDeviceDef& def)
{
    AlsaMessages alsa;
    {
        DriverHint hint(def.driver);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            log_library_lines(alsa, log);
            log.info("audio", format("no sound output (%s); sound stays silent", SDL_GetError()));
            return nullptr;
        }
    }
    auto state = std::make_unique<State>();
    state->feed.mixer = &mixer;
    const char* driver = SDL_GetCurrentAudioDriver();
    state->driver = driver ? driver : "";

    SDL_AudioSpec want{};
    want.freq = mixer.sample_rate();
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(std::clamp(def.buffer_frames, 64, 8192));
    want.callback = pull;
    want.userdata = &state->feed;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants, so the mixer always sees its own format.
    state->id = SDL_OpenAudioDevice(def.device.empty() ? nullptr : def.device.c_str(), 0, &want, &have, 0);
    log_library_lines(alsa, log);
    if (state->id == 0)
    {
        log.info("audio",
                 format("no sound output (driver %s: %s); sound stays silent", state->driver.c_str(), SDL_GetError()));
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    state->buffer_frames = have.samples;
    log.info("audio", format("sound output on %s: %d Hz stereo, %d frames per block", state->driver.c_str(),
                             mixer.sample_rate(), state->buffer_frames));
    SDL_PauseAudioDevice(state->id, 0);
    return std::unique_ptr<AudioDevice>(new AudioDevice(std::move(state)));
}

AudioDevice::AudioDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

AudioDevice::~AudioDevice()
{
    // Closing waits for a running callback to return, so the mixer is never touched after this.
    SDL_CloseAudioDevice(state_->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

const std::string& AudioDevice::driver() const
{
    return state_->driver;
}

int AudioDevice::buffer_frames() const
{
    return state_->buffer_frames;
}

std::uint64_t AudioDevice::frames_mixed() const
{
    return state_->feed.frames_mixed.load(std::memory_order_relaxed);
}

} // namespace platform
