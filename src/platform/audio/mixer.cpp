// The mixer: source slots, the lock the audio thread shares, mixing blocks and the silent advance.
#include "platform/audio.h"

#include "voice.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace platform
{

namespace
{

using mixing::Gains;
using mixing::render;
using mixing::settle_cursor;
using mixing::step_of;

constexpr float max_gain = 4.0f;
// A sanity bound: a game that makes this many sources is leaking them.
constexpr std::size_t max_sources = 0xFFFF;

// Where one clip is in its playback, in samples of that clip.
struct Voice
{
    ClipHandle clip;
    double cursor = 0;
    float volume = 1;
};

// A one-shot in a source's log. It holds the clip rather than a copy of its name, so logging a shot never
// allocates; the names are read out when the log is asked for.
struct LoggedShot
{
    ClipHandle clip;
    float pitch = 1;
    float volume = 1;
};

struct Source
{
    SourceId id;
    ClipHandle clip;
    bool playing = false;
    double cursor = 0;
    float volume = 1;
    float pitch = 1;
    bool loop = false;
    bool spatial = true;
    Vec3 place;
    float min_distance = 1;
    float max_distance = 50;
    std::vector<Voice> one_shots;
    std::uint64_t one_shots_started = 0;
    // A ring of the latest one-shots: once full, `recent_next` is the oldest, overwritten by the next.
    std::vector<LoggedShot> recent;
    std::size_t recent_next = 0;
    // Gains of the last mixed block; the next block ramps from them.
    Gains last;
    bool has_last = false;
};

bool finite_argument(float v)
{
    bool ok = std::isfinite(v);
    ARENA_ASSERT(ok, "non-finite value given to the mixer");
    return ok;
}

float clamp_gain(float v)
{
    return std::clamp(v, 0.0f, max_gain);
}

void apply_distance_range(Source& s, float min_distance, float max_distance)
{
    s.min_distance = std::max(min_distance, 0.01f);
    s.max_distance = std::max(max_distance, s.min_distance * 1.001f);
}

/// Whether each source sounds, readable without the mixer's lock: per slot, the generation of the source in it
/// while that source sounds, else 0. Written under the lock whenever a source starts or stops sounding; slots come
/// in blocks made on first use and kept for the mixer's life, so a reader never meets a block that moves or goes.
class SoundingFlags
{
public:
    /// Makes room for the slot of `id` (under the lock).
    void reserve(SourceId id)
    {
        std::size_t block = (id.index - 1) / block_size;
        if (!owned_[block])
        {
            owned_[block] = std::make_unique<Block>();
            view_[block].store(owned_[block].get(), std::memory_order_release);
        }
    }
    /// Records whether the source sounds (under the lock).
    void mark(SourceId id, bool sounding)
    {
        std::size_t slot = id.index - 1;
        (*owned_[slot / block_size])[slot % block_size].store(sounding ? id.generation : 0,
                                                               std::memory_order_relaxed);
    }
    void mark(const Source& s) { mark(s.id, s.playing || !s.one_shots.empty()); }
    [[nodiscard]] bool sounding(SourceId id) const
    {
        if (id.index == 0 || id.index > max_sources)
            return false;
        std::size_t slot = id.index - 1;
        const Block* b = view_[slot / block_size].load(std::memory_order_acquire);
        // Generations start at 1, so a silent slot (0) never matches a real id.
        return b && (*b)[slot % block_size].load(std::memory_order_relaxed) == id.generation;
    }

private:
    static constexpr std::size_t block_size = 1024;
    static constexpr std::size_t block_count = (max_sources + block_size - 1) / block_size;
    using Block = std::array<std::atomic<std::uint32_t>, block_size>;
    std::array<std::unique_ptr<Block>, block_count> owned_;
    // The same blocks for readers that hold no lock.
    std::array<std::atomic<const Block*>, block_count> view_{};
};

} // namespace

struct Mixer::State
{
    mutable std::mutex mutex;
    int sample_rate = default_sample_rate;
    int max_one_shots = 16;
    std::size_t log_size = 32;
    float master = 1;
    Listener listener;
    SlotMap<Source, SourceId::tag> sources;
    SoundingFlags sounding;

    Source* find(SourceId id) { return sources.get(id); }
    const Source* find(SourceId id) const { return sources.get(id); }
};

Mixer::Mixer(MixerDef def) : state_(std::make_unique<State>())
{
    ARENA_ASSERT(def.sample_rate > 0, "mixer sample rate must be positive");
    state_->sample_rate = def.sample_rate > 0 ? def.sample_rate : default_sample_rate;
    state_->max_one_shots = std::max(def.max_one_shots_per_source, 1);
    state_->log_size = def.one_shot_log_size;
    state_->master = std::isfinite(def.master_volume) ? clamp_gain(def.master_volume) : 1.0f;
}

Mixer::~Mixer() = default;

SourceId Mixer::create_source(const SourceDef& def)
{
    std::scoped_lock lock(state_->mutex);
    if (state_->sources.size() >= max_sources)
    {
        ARENA_ASSERT(false, "too many sound sources");
        return SourceId::none();
    }
    SourceId id = state_->sources.insert(Source{});
    state_->sounding.reserve(id);
    Source& s = *state_->sources.get(id);
    s.id = id;
    s.clip = def.clip;
    s.volume = finite_argument(def.volume) ? clamp_gain(def.volume) : 1.0f;
    s.pitch = finite_argument(def.pitch) ? std::clamp(def.pitch, min_pitch, max_pitch) : 1.0f;
    s.loop = def.loop;
    s.spatial = def.spatial;
    s.place = is_finite(def.position) ? def.position : Vec3{};
    ARENA_ASSERT(is_finite(def.position), "non-finite sound source position");
    apply_distance_range(s, finite_argument(def.min_distance) ? def.min_distance : 1.0f,
                         finite_argument(def.max_distance) ? def.max_distance : 50.0f);
    s.playing = def.play && s.clip && !s.clip->samples.empty();
    // A weapon's shots overlap by a few: room for them now keeps a fight's frames from growing the list.
    s.one_shots.reserve(std::min(4, state_->max_one_shots));
    // The log's whole ring now, while the source is made: a character's first shot comes in a steady frame.
    s.recent.reserve(state_->log_size);
    state_->sounding.mark(s);
    return id;
}

void Mixer::destroy_source(SourceId source)
{
    std::scoped_lock lock(state_->mutex);
    if (state_->sources.remove(source))
        state_->sounding.mark(source, false);
}

bool Mixer::is_valid(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    return state_->find(source) != nullptr;
}

std::size_t Mixer::source_count() const
{
    std::scoped_lock lock(state_->mutex);
    return state_->sources.size();
}

void Mixer::set_clip(SourceId source, ClipHandle clip)
{
    std::scoped_lock lock(state_->mutex);
    Source* s = state_->find(source);
    if (!s || s->clip == clip)
        return;
    s->clip = std::move(clip);
    s->playing = false;
    s->cursor = 0;
    state_->sounding.mark(*s);
}

void Mixer::play(SourceId source)
{
    std::scoped_lock lock(state_->mutex);
    Source* s = state_->find(source);
    if (!s)
        return;
    s->cursor = 0;
    s->playing = s->clip && !s->clip->samples.empty();
    state_->sounding.mark(*s);
}

void Mixer::stop(SourceId source)
{
    std::scoped_lock lock(state_->mutex);
    if (Source* s = state_->find(source))
    {
        s->playing = false;
        s->cursor = 0;
        state_->sounding.mark(*s);
    }
}

void Mixer::stop_all(SourceId source)
{
    std::scoped_lock lock(state_->mutex);
    if (Source* s = state_->find(source))
    {
        s->playing = false;
        s->cursor = 0;
        s->one_shots.clear();
        state_->sounding.mark(*s);
    }
}

void Mixer::set_loop(SourceId source, bool loop)
{
    std::scoped_lock lock(state_->mutex);
    if (Source* s = state_->find(source))
        s->loop = loop;
}

void Mixer::set_pitch(SourceId source, float pitch)
{
    std::scoped_lock lock(state_->mutex);
    Source* s = state_->find(source);
    if (s && finite_argument(pitch))
        s->pitch = std::clamp(pitch, min_pitch, max_pitch);
}

void Mixer::set_volume(SourceId source, float volume)
{
    std::scoped_lock lock(state_->mutex);
    Source* s = state_->find(source);
    if (s && finite_argument(volume))
        s->volume = clamp_gain(volume);
}

void Mixer::set_position(SourceId source, Vec3 position)
{
    std::scoped_lock lock(state_->mutex);
    Source* s = state_->find(source);
    if (!s)
        return;
    ARENA_ASSERT(is_finite(position), "non-finite sound source position");
    if (is_finite(position))
        s->place = position;
}

void Mixer::set_spatial(SourceId source, bool spatial)
{
    std::scoped_lock lock(state_->mutex);
    if (Source* s = state_->find(source))
        s->spatial = spatial;
}

void Mixer::set_distance_range(SourceId source, float min_distance, float max_distance)
{
    std::scoped_lock lock(state_->mutex);
    Source* s = state_->find(source);
    if (s && finite_argument(min_distance) && finite_argument(max_distance))
        apply_distance_range(*s, min_distance, max_distance);
}

void Mixer::play_one_shot(SourceId source, ClipHandle clip, float volume)
{
    std::scoped_lock lock(state_->mutex);
    Source* s = state_->find(source);
    if (!s || !clip || !finite_argument(volume))
        return;
    volume = clamp_gain(volume);
    ++s->one_shots_started;
    if (state_->log_size > 0)
    {
        LoggedShot shot{clip, s->pitch, volume};
        if (s->recent.size() < state_->log_size)
            s->recent.push_back(std::move(shot));
        else
        {
            s->recent[s->recent_next] = std::move(shot);
            s->recent_next = (s->recent_next + 1) % s->recent.size();
        }
    }
    if (clip->samples.empty())
        return;
    const auto most = static_cast<std::size_t>(state_->max_one_shots);
    if (s->one_shots.size() >= most)
        s->one_shots.erase(s->one_shots.begin());
    else if (s->one_shots.size() == s->one_shots.capacity())
        s->one_shots.reserve(most); // past the few a source starts with: straight to the bound, once
    s->one_shots.push_back({std::move(clip), 0.0, volume});
    state_->sounding.mark(*s);
}

bool Mixer::is_playing(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s && s->playing;
}

bool Mixer::is_sounding(SourceId source) const
{
    // Every sound source asks this every frame; the answer is kept beside the sources so that it takes no lock.
    return state_->sounding.sounding(source);
}

std::string Mixer::clip_name(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s && s->clip ? s->clip->name : std::string();
}

ClipHandle Mixer::clip(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s ? s->clip : nullptr;
}

float Mixer::pitch(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s ? s->pitch : 1.0f;
}

float Mixer::volume(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s ? s->volume : 0.0f;
}

bool Mixer::is_looping(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s && s->loop;
}

double Mixer::playback_seconds(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    if (!s || !s->playing || !s->clip)
        return 0.0;
    return s->cursor / s->clip->sample_rate;
}

int Mixer::one_shots_playing(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s ? static_cast<int>(s->one_shots.size()) : 0;
}

std::uint64_t Mixer::one_shots_started(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    return s ? s->one_shots_started : 0;
}

std::vector<OneShotRecord> Mixer::recent_one_shots(SourceId source) const
{
    std::scoped_lock lock(state_->mutex);
    const Source* s = state_->find(source);
    std::vector<OneShotRecord> out;
    if (!s)
        return out;
    out.reserve(s->recent.size());
    for (std::size_t i = 0; i < s->recent.size(); ++i)
    {
        const LoggedShot& shot = s->recent[(s->recent_next + i) % s->recent.size()];
        out.push_back({shot.clip->name, shot.pitch, shot.volume});
    }
    return out;
}

void Mixer::set_listener(const Listener& listener)
{
    std::scoped_lock lock(state_->mutex);
    bool ok = is_finite(listener.position) && is_finite(listener.forward) && is_finite(listener.up);
    ARENA_ASSERT(ok, "non-finite listener");
    if (ok)
        state_->listener = listener;
}

Listener Mixer::listener() const
{
    std::scoped_lock lock(state_->mutex);
    return state_->listener;
}

void Mixer::set_master_volume(float volume)
{
    std::scoped_lock lock(state_->mutex);
    if (finite_argument(volume))
        state_->master = clamp_gain(volume);
}

float Mixer::master_volume() const
{
    std::scoped_lock lock(state_->mutex);
    return state_->master;
}

int Mixer::sample_rate() const
{
    // Fixed at construction, so no lock is needed.
    return state_->sample_rate;
}

void Mixer::mix(std::span<float> stereo_out)
{
    std::scoped_lock lock(state_->mutex);
    ARENA_ASSERT(stereo_out.size() % 2 == 0, "a stereo block holds an even number of samples");
    std::fill(stereo_out.begin(), stereo_out.end(), 0.0f);
    std::span<float> out = stereo_out.first(stereo_out.size() & ~std::size_t{1});
    const int rate = state_->sample_rate;
    state_->sources.for_each([&](Source& s) {
        if (!s.playing && s.one_shots.empty())
        {
            s.has_last = false;
            return;
        }
        const Gains to = mixing::gains_for({.gain = s.volume * state_->master,
                                            .spatial = s.spatial,
                                            .place = s.place,
                                            .min_distance = s.min_distance,
                                            .max_distance = s.max_distance},
                                           state_->listener);
        const Gains from = s.has_last ? s.last : to;
        if (s.playing && !render(*s.clip, s.cursor, step_of(*s.clip, s.pitch, rate), s.loop, from, to, out))
        {
            s.playing = false;
            s.cursor = 0;
        }
        std::erase_if(s.one_shots,
                      [&](Voice& v)
                      {
                          Gains a{from.left * v.volume, from.right * v.volume};
                          Gains b{to.left * v.volume, to.right * v.volume};
                          return !render(*v.clip, v.cursor, step_of(*v.clip, s.pitch, rate), false, a, b, out);
                      });
        s.last = to;
        s.has_last = true;
        state_->sounding.mark(s);
    });
    for (float& x : out)
        x = mixing::soft_limit(x);
}

void Mixer::advance(double seconds)
{
    std::scoped_lock lock(state_->mutex);
    bool ok = std::isfinite(seconds) && seconds >= 0;
    ARENA_ASSERT(ok, "the mixer advances by a finite, non-negative time");
    if (!ok)
        return;
    state_->sources.for_each([&](Source& s) {
        s.has_last = false;
        // Most sources are silent most of the time, and a silent one's flag was cleared as it fell silent.
        if (!s.playing && s.one_shots.empty())
            return;
        if (s.playing)
        {
            s.cursor += seconds * s.pitch * s.clip->sample_rate;
            if (!settle_cursor(s.cursor, static_cast<double>(s.clip->samples.size()), s.loop))
            {
                s.playing = false;
                s.cursor = 0;
            }
        }
        std::erase_if(s.one_shots,
                      [&](Voice& v)
                      {
                          v.cursor += seconds * s.pitch * v.clip->sample_rate;
                          return !settle_cursor(v.cursor, static_cast<double>(v.clip->samples.size()), false);
                      });
        state_->sounding.mark(s);
    });
}

} // namespace platform
