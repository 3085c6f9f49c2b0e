// Sound: immutable clips, the mixer that keeps every source's state, and the SDL2 output that pulls from it.
#pragma once

#include "platform/base.h"
#include "base/log.h"
#include "base/math.h"
#include "base/result.h"
#include "base/slot_id.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

/// Frames per second of the mixer and of the synthesised clips unless a def says otherwise.
inline constexpr int default_sample_rate = 44100;

/// Mono PCM. Made once, never changed, shared by every source that plays it.
struct AudioClip
{
    /// The name sources and logs report ("shot_gun"); may be empty.
    std::string name{};
    /// Frames per second of `samples`, > 0. A clip at another rate than the mixer is resampled as it plays.
    int sample_rate = default_sample_rate;
    /// Mono samples, nominally in [-1, 1].
    std::vector<float> samples{};

    /// Length at pitch 1, in seconds; 0 for an empty clip.
    [[nodiscard]] double seconds() const
    {
        return sample_rate > 0 ? static_cast<double>(samples.size()) / sample_rate : 0.0;
    }
};

/// Shared, read-only handle to a clip; null means "no clip".
using ClipHandle = std::shared_ptr<const AudioClip>;

/// Wraps `samples` into a shared clip. A rate <= 0 is taken as default_sample_rate.
[[nodiscard]] ClipHandle make_clip(std::string name, std::vector<float> samples, int sample_rate = default_sample_rate);

/// Decodes a RIFF/WAVE file held in memory: integer PCM of 8, 16, 24 or 32 bits or float of 32 or 64 bits, any
/// number of channels (averaged to mono), at its own rate. `where` names the file in errors; `name` names the clip.
/// A truncated, malformed or unsupported file is an Error, never a crash.
[[nodiscard]] Result<ClipHandle> decode_wav(std::span<const std::byte> bytes, std::string name, std::string_view where);

/// Reads and decodes the WAV file at `path`; the clip is named after the file's stem ("sounds/hit.wav" -> "hit").
/// A missing, unreadable or broken file is an Error naming it.
[[nodiscard]] Result<ClipHandle> load_wav(const std::string& path);

namespace synth
{
class Noise;
}

/// How one synthesised clip is made: mono samples at `rate` frames per second drawn from `noise`, finished
/// (peak <= 1, faded at both ends). The game hands the engine its table of recipes.
struct ClipRecipe
{
    const char* name;
    std::vector<float> (*make)(synth::Noise& noise, float rate);
};

/// Clips by name: synthesised from the game's recipes at start-up; WAV files may be added over them.
/// Copies share the clips themselves, so one synthesis can serve several Worlds.
class ClipLibrary
{
public:
    /// An empty library.
    ClipLibrary() = default;

    /// Every recipe's clip made at `sample_rate` (<= 0: default_sample_rate). Each clip draws its noise from a
    /// generator seeded by its own name, so the same rate gives the same samples on every run, and adding or
    /// reordering recipes never changes another clip's sound. A later recipe of the same name replaces an earlier.
    [[nodiscard]] static ClipLibrary synthesise(std::span<const ClipRecipe> recipes,
                                                int sample_rate = default_sample_rate);

    /// Adds `clip` under its name, replacing a clip of the same name. Null is ignored.
    void add(ClipHandle clip);
    /// The clip named `name`, or null when there is none.
    [[nodiscard]] ClipHandle find(std::string_view name) const;
    /// Every clip name, sorted.
    [[nodiscard]] std::vector<std::string> names() const;
    /// Number of clips.
    [[nodiscard]] std::size_t size() const { return clips_.size(); }

private:
    std::vector<ClipHandle> clips_; // sorted by name, names unique
};

/// A mixer's sound source. The default id is none (no source); a destroyed source's id never becomes valid again.
using SourceId = SlotId<struct SourceTag>;

/// How a new source starts. Values out of range are clamped as by the matching setter.
struct SourceDef
{
    /// The source's own clip, played by play(); null for a source that only plays one-shots.
    ClipHandle clip{};
    /// Linear gain in [0, 4]; applies to the clip and to every one-shot.
    float volume = 1;
    /// Playback rate in [min_pitch, max_pitch]; 1 is normal, 2 is an octave up and half as long.
    float pitch = 1;
    /// The clip starts over when it ends.
    bool loop = false;
    /// Panned and attenuated from the listener; a 2D source (false) plays centred and unattenuated, at the same
    /// power as a spatial source within min_distance (each channel at 1/sqrt(2) of its gain).
    bool spatial = true;
    /// World position, in metres.
    Vec3 position{};
    /// Up to this distance (metres, > 0) the source plays at full volume.
    float min_distance = 1;
    /// From this distance (metres, > min_distance) on the source is silent.
    float max_distance = 50;
    /// Start the clip at once.
    bool play = false;
};

/// Range every pitch is clamped to.
inline constexpr float min_pitch = 0.05f;
inline constexpr float max_pitch = 8.0f;

/// Where the sound is heard from: a position and an orientation (forward and up, need not be unit length).
struct Listener
{
    Vec3 position{};
    Vec3 forward = Vec3::forward();
    Vec3 up = Vec3::up();
};

/// One one-shot as it was started: its clip's name, the source's pitch at that moment and its own volume scale.
struct OneShotRecord
{
    std::string clip{};
    float pitch = 1;
    float volume = 1;
};

/// How a mixer is set up.
struct MixerDef
{
    /// Output frames per second, > 0.
    int sample_rate = default_sample_rate;
    /// One-shots that may sound at once on one source; starting one more cuts the oldest. >= 1.
    int max_one_shots_per_source = 16;
    /// One-shot records kept per source for recent_one_shots(); the count in one_shots_started() is never cut.
    std::size_t one_shot_log_size = 32;
    /// Gain on the whole mix, in [0, 4].
    float master_volume = 1;
};

/// Every sound source with its clip, playback position, pitch, volume and place, and the listener.
/// mix() renders them into a stereo block (the output device's path); advance() moves them on by time without
/// producing samples (the silent path of a headless run). The game calls one of the two, never both.
///
/// Thread-safe: every call takes one internal lock (is_sounding reads a flag kept for it and takes none), so the
/// game thread may change sources while the audio thread mixes. Calls on `SourceId::none()` or on a destroyed
/// source are ignored; queries on them return the stated defaults. A non-finite argument is a programming error: it asserts in debug builds and is otherwise ignored.
class Mixer
{
public:
    /// A mixer without sources; the listener stands at the origin facing +z with +y up.
    explicit Mixer(MixerDef def = {});
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    /// A new source set up from `def`. At most 65535 sources live at once; beyond that it asserts and gives `none`.
    [[nodiscard]] SourceId create_source(const SourceDef& def = {});
    /// Silences and forgets the source, one-shots included; `none` or an already destroyed id is ignored.
    void destroy_source(SourceId source);
    /// True while `source` names a live source of this mixer.
    [[nodiscard]] bool is_valid(SourceId source) const;
    /// Number of live sources.
    [[nodiscard]] std::size_t source_count() const;

    /// Sets the source's clip and stops it; the same clip as now is a no-op (a playing clip keeps playing).
    void set_clip(SourceId source, ClipHandle clip);
    /// Starts the clip from its beginning, also when it is already playing. Without a clip, nothing plays.
    void play(SourceId source);
    /// Stops the clip; one-shots play on.
    void stop(SourceId source);
    /// Stops the clip and every one-shot of the source.
    void stop_all(SourceId source);
    /// A looping clip starts over when it ends; clearing the flag lets the current pass finish.
    void set_loop(SourceId source, bool loop);
    /// Playback rate of the clip and of every one-shot on the source, clamped to [min_pitch, max_pitch].
    void set_pitch(SourceId source, float pitch);
    /// Linear gain, clamped to [0, 4].
    void set_volume(SourceId source, float volume);
    /// World position, in metres.
    void set_position(SourceId source, Vec3 position);
    /// Spatial sources are panned and attenuated from the listener; 2D ones play centred and unattenuated.
    void set_spatial(SourceId source, bool spatial);
    /// Full volume up to `min_distance`, silence from `max_distance` on (metres). min is raised to at least 0.01
    /// and max to just above min.
    void set_distance_range(SourceId source, float min_distance, float max_distance);
    /// Plays `clip` once on the source, at the source's pitch, place and volume times `volume` (clamped to [0, 4]).
    /// One-shots overlap each other and the clip; each plays to its own end. A null clip is ignored.
    void play_one_shot(SourceId source, ClipHandle clip, float volume = 1);

    /// True while the source's clip plays (one-shots are not counted); false for an invalid source.
    [[nodiscard]] bool is_playing(SourceId source) const;
    /// True while the source's clip or any of its one-shots plays; false for an invalid source.
    [[nodiscard]] bool is_sounding(SourceId source) const;
    /// Name of the source's clip; empty without a clip or for an invalid source.
    [[nodiscard]] std::string clip_name(SourceId source) const;
    /// The source's clip; null without one or for an invalid source.
    [[nodiscard]] ClipHandle clip(SourceId source) const;
    /// The source's pitch; 1 for an invalid source.
    [[nodiscard]] float pitch(SourceId source) const;
    /// The source's volume; 0 for an invalid source.
    [[nodiscard]] float volume(SourceId source) const;
    /// The source's loop flag; false for an invalid source.
    [[nodiscard]] bool is_looping(SourceId source) const;
    /// Where the playing clip is, in seconds of the clip from its start; 0 when stopped or invalid.
    [[nodiscard]] double playback_seconds(SourceId source) const;
    /// One-shots of the source sounding now; 0 for an invalid source.
    [[nodiscard]] int one_shots_playing(SourceId source) const;
    /// One-shots ever started on the source; 0 for an invalid source.
    [[nodiscard]] std::uint64_t one_shots_started(SourceId source) const;
    /// The latest one-shots started on the source (at most MixerDef::one_shot_log_size), oldest first; a copy.
    [[nodiscard]] std::vector<OneShotRecord> recent_one_shots(SourceId source) const;

    /// Sets where the sound is heard from.
    void set_listener(const Listener& listener);
    [[nodiscard]] Listener listener() const;
    /// Gain on the whole mix, clamped to [0, 4]; 0 mutes.
    void set_master_volume(float volume);
    [[nodiscard]] float master_volume() const;
    /// Output frames per second.
    [[nodiscard]] int sample_rate() const;

    /// Overwrites `stereo_out` (interleaved left, right; its size / 2 frames) with the sum of every playing clip
    /// and one-shot, each resampled by pitch with linear interpolation, scaled by volume, distance attenuation and
    /// a constant-power pan, then passed through a soft limiter that leaves |x| <= 0.9 untouched and keeps the
    /// output within (-1, 1). Advances every playback position by the block; sounds that reach their end stop.
    /// Gain changes are ramped over the block, so moving sources do not click. Deterministic.
    void mix(std::span<float> stereo_out);
    /// Moves every playback position on by `seconds` (>= 0) without producing samples, exactly as mixing that many
    /// frames would: clips and one-shots that reach their end stop, looping ones wrap.
    void advance(double seconds);

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// How the output device is opened.
struct AudioDeviceDef
{
    /// SDL audio driver ("alsa", "pulseaudio", "pipewire", "dummy", "disk"); empty lets SDL choose, which honours
    /// the SDL_AUDIODRIVER environment variable.
    std::string driver{};
    /// Output device name; empty is the system default. With the "disk" driver it is the file written (raw
    /// interleaved 32-bit float stereo).
    std::string device{};
    /// Frames per block the audio thread mixes at a time; 512 at 44100 Hz is about 12 ms.
    int buffer_frames = 512;
};

/// The sound output over SDL2 audio. While it exists, SDL's audio thread pulls blocks from the mixer with
/// Mixer::mix; the game then leaves advance() alone. This is the only place an audio thread exists.
class AudioDevice
{
public:
    /// Opens the output at the mixer's rate in stereo and starts pulling from `mixer`, which must outlive the
    /// device. Returns null after one info line in `log` when there is no usable output: the game then runs the
    /// silent path, which is not an error.
    [[nodiscard]] static std::unique_ptr<AudioDevice> open(Mixer& mixer, Log& log, const AudioDeviceDef& def = {});

    /// Stops the audio thread (no callback runs after this returns) and closes the output.
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    /// Name of the SDL driver in use.
    [[nodiscard]] const std::string& driver() const;
    /// Frames per block the device asks for.
    [[nodiscard]] int buffer_frames() const;
    /// Frames mixed so far on the audio thread.
    [[nodiscard]] std::uint64_t frames_mixed() const;

private:
    struct State;
    explicit AudioDevice(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace platform
