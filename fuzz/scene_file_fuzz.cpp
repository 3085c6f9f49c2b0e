// Fuzzes scene and template files against the game's component registry: a file is read or refused with an error
// naming it, and a template that reads is built into live objects and destroyed again.
#include "support/game_test_world.h"
#include "support/test_world.h"

#include "platform/assets.h"
#include "base/log.h"
#include "platform/world.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::unique_ptr<platform::World> world = [] {
        auto w = test::make_world();
        w->log().set_sink([](platform::LogLevel, std::string_view, std::string_view) {});
        return w;
    }();
    if (size < 1)
        return 0;
    // The first byte says which kind of file the rest is: odd for a scene, even for a template.
    bool is_scene = data[0] & 1;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    auto t = world->assets().parse(text, "fuzz.json", is_scene);
    if (!t)
    {
        if (t.error().where != "fuzz.json")
            std::abort();
        return 0;
    }
    if (is_scene)
        return 0;
    auto root = world->instantiate(*t.value(), platform::Vec3{}, platform::Quat{});
    if (root)
        world->destroy(*root.value());
    test::pump(*world, 1);
    return 0;
}
