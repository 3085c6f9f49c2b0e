// A sound source component is heard from where its object is, whether it moved while silent, while sounding, or
// with its parent.
#include "platform/audio.h"
#include "platform/audio_components.h"
#include "platform/engine.h"
#include "platform/registry.h"
#include "platform/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace platform
{
namespace
{

// A world with a sound source on "body", a child of "holder", so that a case can move the source
// directly or through its parent. Nothing here places the listener; the cases count on it being
// near the origin.
struct SoundWorld
{
    std::unique_ptr<World> world;
    SceneObject* holder = nullptr;
    SceneObject* body = nullptr;
    AudioSource* source = nullptr;

    SoundWorld()
    {
        auto registry = std::make_unique<Registry>();
        register_engine_components(*registry);
        auto clips = std::make_shared<ClipLibrary>();
        // Two seconds of a steady tone, long enough to outlast every check.
        clips->add(make_clip("hum", std::vector<float>(std::size_t(default_sample_rate) * 2, 0.5f)));
        WorldDef def;
        def.clips = clips;
        world = make_world(def, std::move(registry));
        holder = &world->create_object("holder");
        body = &world->create_object("body", holder);
        source = &body->add_component<AudioSource>();
        // The source already exists at this point, so clip and range are set both on its fields
        // and through calls. The two must be kept equal when either is changed.
        source->clip = "hum";
        source->set_clip("hum");
        source->min_distance = 1;
        source->max_distance = 10;
        world->audio().set_distance_range(source->id(), 1, 10);
        frame();
    }

    // Advances the world by one step of a sixtieth of a second. Input is begun first, as the step
    // runs on the input of its own frame.
    void frame()
    {
        world->input().begin_frame();
        world->step(1.0f / 60);
    }

    /// The loudest sample of a short block mixed now.
    float loudness()
    {
        std::vector<float> block(256);
        world->audio().mix(block);
        float peak = 0;
        for (float s : block)
            peak = std::max(peak, std::abs(s));
        return peak;
    }
};

// The range ends at 10, so a distance of 40 must be silent, while 0.5 lies within the minimum
// distance of 1. Each case gets its own world, so no position or playback carries over.
TEST(AudioSourcePlace, TheMixHearsTheSourceWhereItsObjectIsNow)
{
    struct Case
    {
        const char* what;
        void (*change)(SoundWorld&);
        bool heard;
    };
    const Case cases[] = {
        {"standing by the listener", [](SoundWorld&) {}, true},
        {"moved out of range while silent, then played",
         [](SoundWorld& s) {
             // No frame runs between play and the mix here, so the sound must start at the right
             // place and not wait for the next step to correct it.
             s.body->set_position({0, 0, 40});
             s.frame();
             s.source->play();
         },
         false},
        {"moved out of range while sounding",
         [](SoundWorld& s) {
             s.source->play();
             s.frame();
             s.body->set_position({0, 0, 40});
             s.frame();
         },
         false},
        {"carried out of range by its parent while sounding",
         [](SoundWorld& s) {
             s.source->play();
             s.frame();
             // The body's own local position does not change here, so the source has to follow the
             // world position.
             s.holder->set_position({40, 0, 0});
             s.frame();
         },
         false},
        {"brought back into range while sounding",
         [](SoundWorld& s) {
             // Starts out of earshot, so a source that is playing but silent must still be
             // followed and be heard again once it returns.
             s.body->set_position({0, 0, 40});
             s.source->play();
             s.frame();
             s.body->set_position({0, 0, 0.5f});
             s.frame();
         },
         true},
    };
    for (const Case& c : cases)
    {
        SoundWorld s;
        c.change(s);
        // Only a source that no longer plays, or never did, is started. Restarting one that is
        // sounding could refresh its place and hide that it was not followed.
        if (!s.source->is_playing())
            s.source->play();
        // The limits leave wide room: 0.1 is well under the clip's level of 0.5, and 1e-4 is as
        // good as silence.
        if (c.heard)
            EXPECT_GT(s.loudness(), 0.1f) << c.what;
        else
            EXPECT_LT(s.loudness(), 1e-4f) << c.what;
    }
}

} // namespace
} // namespace platform
