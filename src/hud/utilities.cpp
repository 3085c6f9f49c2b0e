// The small stand-alone components: timed removal, random sound, screenshot key, frame-rate display, diagnostics.
#include "hud/utilities.h"

#include "platform/audio_components.h"
#include "platform/storage.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace game
{

using namespace platform;

void time_destroy::on_create()
{
    due_ = world().time().time() + double(time);
}

void time_destroy::on_reuse()
{
    on_create();
}

void time_destroy::on_frame()
{
    // Game time sums float frame times: allow for their rounding, as timed tasks do.
    if (world().time().time() + 1e-5 >= due_)
        world().destroy(object());
}

void random_sound::on_reuse()
{
    on_create();
}

void random_sound::on_create()
{
    aud = object().get_component<AudioSource>();
    if (!aud || clips.empty())
        return;
    aud->play_one_shot(clips[std::size_t(world().random().range(0, int(clips.size())))]);
}

void screehoter::on_frame()
{
    World& w = world();
    if (!w.input().key_down(Key::q))
        return;
    if (!w.can_capture_screen())
    {
        w.log().info("hud", "no window: nothing to capture");
        return;
    }
    std::string folder;
    if (Storage* s = w.storage())
    {
        folder = s->data_path() + "/screenshots";
        if (auto made = s->create_directory(folder); !made.ok())
        {
            w.log().warning("hud", "no screenshot: " + made.error().text());
            return;
        }
        folder += "/";
    }
    auto taken = [&](int n) {
        std::string path = folder + "screen" + std::to_string(n) + ".png";
        Storage* s = w.storage();
        return s ? s->exists(path) : false;
    };
    // A number drawn twice would overwrite the earlier picture: walk on to the next free one.
    int n = w.random().range(1, 999);
    for (int tries = 0; tries < 998 && taken(n); ++tries)
        n = n % 998 + 1;
    std::string path = folder + "screen" + std::to_string(n) + ".png";
    if (auto done = w.capture_screen(path); !done.ok())
        w.log().warning("hud", "no screenshot: " + done.error().text());
    else
        w.log().info("hud", "screenshot " + path);
}

void fps_counter::on_create()
{
    tex = object().get_component<UiLabel>();
    if (!tex)
        world().report_content_error({world().scene_name(), object().path(), "fps_counter needs a label on its object"});
    timeleft = updateInterval;
    // The device's number format: these languages write a decimal comma.
    static constexpr std::array<std::string_view, 16> comma = {"ru", "uk", "de", "fr", "es", "it", "pt", "nl",
                                                               "pl", "tr", "cs", "sv", "da", "fi", "nb", "id"};
    if (const Storage* s = world().storage())
        if (std::find(comma.begin(), comma.end(), s->device_language()) != comma.end())
            decimal_point_ = ',';
}

void fps_counter::on_frame()
{
    // Unscaled time, so a paused game still shows its frame rate; the rate equals the time scale over the scaled
    // frame time whenever the game runs.
    float dt = world().time().unscaled_delta();
    if (!(dt > 0))
        return;
    timeleft -= dt;
    accum += 1.0f / dt;
    frames += 1;
    UiLabel* label = tex.get();
    if (timeleft <= 0)
    {
        std::string value = format("%.2f", double(accum / frames));
        std::replace(value.begin(), value.end(), '.', decimal_point_);
        if (label)
            label->text = "FPS: " + value;
        timeleft = updateInterval;
        accum = 0;
        frames = 0;
    }
    // 0 / 0 right after a reset, and exactly 30, leave the colour as it was.
    float r = accum / frames;
    if (!label)
        return;
    if (r < 20)
        label->color = {1, 0, 0, 1};
    else if (r >= 20 && r < 30)
        label->color = {1, 0.92f, 0.016f, 1};
    else if (r > 30)
        label->color = {0, 1, 0, 1};
}

void test::on_frame()
{
    Vec3 f = object().forward();
    world().log().debug("test", format("(%.3f, %.3f, %.3f)", double(f.x), double(f.y), double(f.z)));
}

void test::on_trigger_enter(Collider&)
{
    world().log().debug("test", "111111111");
}

} // namespace game
