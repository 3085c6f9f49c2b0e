// Fuzzes the interface style file: any file gives its classes or one content error naming the file.
#include "file_fixture.h"

#include "support/test_world.h"

#include "base/log.h"
#include "platform/scene.h"
#include "platform/ui_style.h"
#include "platform/world.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Folder folder;
    static std::unique_ptr<platform::World> world = [] {
        auto w = test::make_engine_world(folder.path());
        w->log().set_sink([](platform::LogLevel, std::string_view, std::string_view) {});
        return w;
    }();
    std::string path = folder.write("ui/style.json", data, size);
    // A new theme reads the file afresh; every content error this world saw is about that one file.
    platform::SceneObject& o = world->create_object("theme");
    auto* theme = &o.add_component<platform::UiTheme>();
    for (const char* name : {"button", "label", "panel", "button.primary"})
        theme->find(name);
    theme->palette("accent");
    if (world->content_error() && world->content_error()->where != path)
        std::abort();
    world->destroy(o);
    test::pump(*world, 1);
    return 0;
}
