// A World whose sound goes to a device leaves its sources to the device's mixing; a silent one moves them itself.
#include "platform/engine.h"
#include "platform/audio.h"
#include "platform/registry.h"
#include "platform/world.h"

#include <gtest/gtest.h>

namespace platform
{
namespace
{

TEST(SoundDevice, OnlyTheSilentPathMovesSourcesOnWithTheFrames)
{
    for (bool device : {false, true})
    {
        SCOPED_TRACE(device ? "with a device" : "silent");
        auto registry = std::make_unique<Registry>();
        register_engine_components(*registry);
        WorldDef def;
        def.sound_device = device;
        std::unique_ptr<World> made = make_world(def, std::move(registry));
        World& world = *made;
        // A tenth of a second of sound, played for half a second of frames.
        SourceId s = world.audio().create_source(
            {.clip = make_clip("beep", std::vector<float>(default_sample_rate / 10, 0.1f)), .play = true});
        for (int i = 0; i < 30; ++i)
        {
            world.input().begin_frame();
            world.step(1.0f / 60.0f);
        }
        EXPECT_EQ(world.audio().is_playing(s), device);
    }
}

} // namespace
} // namespace platform
