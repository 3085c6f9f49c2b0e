// Sound sources and the listener as components over the World's mixer.
#include "platform/audio_components.h"

#include "platform/registry.h"
#include "platform/world.h"

namespace platform
{

// Ties components to the mixer: on_create makes a mixer source and keeps its id in id_, which the
// later AudioSource calls pass on, until on_destroy gives it up. Clips are named by strings and
// looked up here; an empty name quietly means no clip, an unknown one also logs a warning.
// AudioListener keeps no id and hands over its object's pose every frame.
ClipHandle AudioSource::find(const std::string& name) const
{
    if (name.empty())
        return nullptr;
    ClipHandle c = world().clips().find(name);
    if (!c)
        world().log().warning("audio", "no clip \"" + name + "\" for " + object().path());
    return c;
}

void AudioSource::on_create()
{
    // Remembers the values set before creation, because the setters overwrite the public fields
    // and on_reuse needs the originals.
    designer_clip_ = clip;
    designer_pitch_ = pitch;
    designer_loop_ = loop;
    id_ = world().audio().create_source({.clip = find(clip),
                                         .volume = volume,
                                         .pitch = pitch,
                                         .loop = loop,
                                         .spatial = spatial,
                                         .position = object().position(),
                                         .min_distance = min_distance,
                                         .max_distance = max_distance});
}

void AudioSource::on_reuse()
{
    // Sounds from the previous use end before the settings change. Each setting is restored only
    // if it differs, which spares a clip lookup and mixer calls.
    world().audio().stop_all(id_);
    if (clip != designer_clip_)
        set_clip(designer_clip_);
    if (pitch != designer_pitch_)
        set_pitch(designer_pitch_);
    if (loop != designer_loop_)
        set_loop(designer_loop_);
}

// Needs the id from on_create, since play() addresses the mixer source through it.
void AudioSource::on_enable()
{
    if (play_on_awake)
        play();
}

void AudioSource::on_disable()
{
    world().audio().stop_all(id_);
}

void AudioSource::on_destroy()
{
    world().audio().destroy_source(id_);
    // Cleared so that the component no longer holds the id of a destroyed source.
    id_ = {};
}

void AudioSource::on_frame()
{
    // A silent source's place matters only once it sounds, and play() and play_one_shot() set it then.
    if (spatial && world().audio().is_sounding(id_))
        world().audio().set_position(id_, object().position());
}

void AudioSource::play()
{
    // Placed before starting, because on_frame does not move a silent source and its last position
    // may be old.
    world().audio().set_position(id_, object().position());
    world().audio().play(id_);
}

void AudioSource::stop()
{
    world().audio().stop(id_);
}

void AudioSource::set_clip(const std::string& name)
{
    // The field and the mixer change together, which lets on_reuse detect the change by comparing
    // the field.
    clip = name;
    world().audio().set_clip(id_, find(name));
}

void AudioSource::set_pitch(float p)
{
    pitch = p;
    world().audio().set_pitch(id_, p);
}

void AudioSource::set_loop(bool l)
{
    loop = l;
    world().audio().set_loop(id_, l);
}

void AudioSource::play_one_shot(const std::string& clip_name, float volume_scale)
{
    // Without a clip nothing is played or moved. The source's own clip field stays untouched
    // either way.
    if (ClipHandle c = find(clip_name))
    {
        world().audio().set_position(id_, object().position());
        world().audio().play_one_shot(id_, c, volume_scale);
    }
}

bool AudioSource::is_playing() const
{
    return world().audio().is_playing(id_);
}

void AudioListener::on_frame()
{
    world().audio().set_listener({object().position(), object().forward(), object().up()});
}

void register_audio_components(Registry& r)
{
    // Apart from play_on_awake, which on_enable reads, these fields reach the mixer when on_create
    // builds the source. Later changes to clip, pitch or loop have to go through their setters to
    // be heard.
    r.add<AudioSource>("audio_source").reusable().fields([](AudioSource& c, Fields& f) {
        f.read("clip", c.clip);
        f.read("volume", c.volume);
        f.read("pitch", c.pitch);
        f.read("loop", c.loop);
        f.read("play_on_awake", c.play_on_awake);
        f.read("spatial", c.spatial);
        f.read("min_distance", c.min_distance);
        f.read("max_distance", c.max_distance);
    });
    r.add<AudioListener>("audio_listener");
}

} // namespace platform
