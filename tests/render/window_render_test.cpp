// The real window under Xvfb: a small frame (floor, box, capsule, panel, text) drawn, captured and looked at.
#include "support/allocation_counter.h"
#include "platform/host/renderer.h"
#include "platform/host/window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>


namespace platform
{
namespace
{

// Pixels of a captured PNG, three bytes each, with rows stored from the top down. Callers give
// boxes in bottom-up coordinates, and the flip between the two happens only in mean().
struct Image
{
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgb;

    // Mean colour of the box with bottom-left corner (x, y) in GL's bottom-up pixel coordinates.
    [[nodiscard]] Color mean(int x, int y, int bw, int bh) const
    {
        // The box is clamped to the image, so a part that hangs over an edge is left out of the
        // average. In a 640x360 image, mean(0, 340, 640, 20) visits yy 340 to 359, which are
        // stored rows 19 to 0, the top of the picture.
        double sum[3] = {0, 0, 0};
        int n = 0;
        for (int yy = std::max(y, 0); yy < std::min(y + bh, h); ++yy)
            for (int xx = std::max(x, 0); xx < std::min(x + bw, w); ++xx)
            {
                const std::uint8_t* p = &rgb[(std::size_t(h - 1 - yy) * std::size_t(w) + std::size_t(xx)) * 3];
                for (int c = 0; c < 3; ++c)
                    sum[c] += p[c];
                ++n;
            }
        // A box wholly outside the image has summed nothing; dividing by 1 then gives black
        // instead of 0/0.
        n = std::max(n, 1);
        return {float(sum[0] / n / 255), float(sum[1] / n / 255), float(sum[2] / n / 255), 1};
    }
    // The square spans p - r up to p + r - 1 on both axes, so r = 4 averages 8x8 = 64 pixels and a
    // single odd pixel hardly counts.
    [[nodiscard]] Color around(Vec2 p, int r = 4) const { return mean(int(p.x) - r, int(p.y) - r, 2 * r, 2 * r); }
};

// Sum of the three channel differences, from 0 for equal colours to 3 for black against white.
// Alpha is ignored.
float difference(Color a, Color b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }
float brightness(Color c) { return (c.r + c.g + c.b) / 3; }

Image read_png(const std::string& path)
{
    Image img;
    int channels = 0;
    // The last argument makes stb_image convert to three channels whatever the file holds.
    // `channels` receives the file's own count, so the buffer size below uses 3 and not that
    // value.
    unsigned char* data = stbi_load(path.c_str(), &img.w, &img.h, &channels, 3);
    if (data)
    {
        img.rgb.assign(data, data + std::size_t(img.w) * std::size_t(img.h) * 3);
        stbi_image_free(data);
    }
    return img;
}

// An ARENA_RENDER_OUT that is set but empty counts as unset, and the file then goes to the
// temporary directory.
std::string output_path(const char* name)
{
    const char* dir = std::getenv("ARENA_RENDER_OUT");
    return (std::filesystem::path(dir && *dir ? dir : std::filesystem::temp_directory_path().string()) / name).string();
}

// The log, window and renderer are opened once and shared by the tests of this suite. A test that
// changes the window must put it back, because the others sample pixels at fixed places in a
// 640x360 frame.
class WindowRender : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        log_ = std::make_unique<Log>();
        auto w = Window::open({.title = "render test", .width = 640, .height = 360, .vsync = false}, *log_);
        ASSERT_TRUE(w.ok()) << w.error().text();
        window_ = std::move(w.value());
        auto r = Renderer::create(*window_, {}, *log_);
        ASSERT_TRUE(r.ok()) << r.error().text();
        renderer_ = std::move(r.value());
    }
    static void TearDownTestSuite()
    {
        // Reverse order of creation: the renderer was created from the window, and both were given
        // the log.
        renderer_.reset();
        window_.reset();
        log_.reset();
    }

    // Builds the frame that the tests draw or vary. The order in which meshes are added matters:
    // the floor is meshes[0], the box meshes[1] and the capsule meshes[2], and the steady-frame
    // test changes the last two by index.
    static RenderFrame scene()
    {
        RenderFrame f;
        f.camera.position = {0, 4.5f, -9};
        f.camera.rotation = Quat::look_rotation(Vec3{0, 0.6f, 0} - f.camera.position);
        f.camera.viewport = window_->size();
        f.sky = {0.5f, 0.7f, 0.9f, 1};
        // Light from behind the camera's left, so the capsule's shadow falls on visible floor to its right.
        f.light.direction = {0.6f, -1.0f, 0.35f};
        MeshInstance floor;
        floor.mesh = mesh_id(MeshKind::plane);
        floor.transform = Mat4::trs({0, 0, 0}, {}, {3, 1, 3});
        floor.color = {0.55f, 0.6f, 0.5f, 1};
        floor.is_static = true;
        floor.casts_shadow = false;
        f.add(floor);
        MeshInstance box;
        box.transform = Mat4::trs(box_centre, Quat::euler(0, 30, 0), Vec3::one());
        box.color = {0.85f, 0.15f, 0.1f, 1};
        box.is_static = true;
        f.add(box);
        MeshInstance capsule;
        capsule.mesh = mesh_id(MeshKind::capsule);
        capsule.transform = Mat4::trs(capsule_centre, {}, Vec3::one());
        capsule.color = {0.15f, 0.3f, 0.9f, 1};
        // The capsule is the one mesh here not marked static, which is why the stats are expected
        // to show one dynamic instance.
        f.add(capsule);
        f.particles.push_back({{0, 2.5f, 0}, 0.3f, {1, 0.8f, 0.3f, 1}, true});
        f.lines.push_back({{1.5f, 1.4f, 0}, {1.5f, 1.4f, 6}, {1, 0, 0, 1}, 0.02f});
        f.decals.push_back({{-0.5f, 0, -2}, Vec3::up(), 0.6f, {0.5f, 0, 0, 0.8f}, 0.3f});
        UiQuad panel;
        panel.rect = panel_rect;
        panel.color = panel_color;
        panel.corner_radius = 12;
        f.add(panel);
        UiText label;
        label.rect = {20, 300, 400, 40};
        label.text = "Arena 123 é";
        label.size = 28;
        label.color = {1, 1, 1, 1};
        label.outline_width = 2;
        f.add(label);
        UiQuad bar;
        bar.rect = {420, 20, 200, 24};
        bar.color = {0.1f, 0.9f, 0.2f, 1};
        bar.corner_radius = 6;
        bar.fill = 0.5f;
        f.add(bar);
        UiQuad icon;
        icon.rect = {580, 300, 48, 48};
        icon.icon = renderer_->icons().find("heart");
        icon.color = {1, 0.2f, 0.3f, 1};
        f.add(icon);
        return f;
    }

    // Shared between scene() and the checks, so that moving an object or the panel moves the place
    // or colour looked for too.
    static constexpr Vec3 box_centre{-2, 0.5f, 0};
    static constexpr Vec3 capsule_centre{1.5f, 1, 0};
    static constexpr Rect panel_rect{20, 20, 240, 80};
    static constexpr Color panel_color{0.95f, 0.55f, 0.1f, 1};

    static std::unique_ptr<Log> log_;
    static std::unique_ptr<Window> window_;
    static std::unique_ptr<Renderer> renderer_;
};

std::unique_ptr<Log> WindowRender::log_;
std::unique_ptr<Window> WindowRender::window_;
std::unique_ptr<Renderer> WindowRender::renderer_;

TEST_F(WindowRender, DrawsTheFrameItWasGiven)
{
    RenderFrame frame = scene();
    renderer_->draw(frame);
    std::string path = output_path("render_window.png");
    // Captured before swap(), since GL does not guarantee what the back buffer holds afterwards.
    Status captured = renderer_->capture_png(path);
    ASSERT_TRUE(captured.ok()) << captured.error().text();
    window_->swap();

    Image img = read_png(path);
    ASSERT_EQ(img.w, 640);
    ASSERT_EQ(img.h, 360);

    // The icon reaches up to y = 348, so it overlaps this strip by at most 48x8 = 384 of 12800
    // pixels, or 3%. Even a fully filled icon square would shift the sum of differences by about
    // 0.05, inside the 0.08 allowed.
    Color sky = img.mean(0, 340, 640, 20);
    EXPECT_LT(difference(sky, frame.sky), 0.08f) << "the top rows show the sky";
    // This box starts right of the panel's edge at x = 260 and above its top at y = 100, so it
    // sees the floor and not the interface.
    Color floor = img.mean(280, 110, 80, 20);
    EXPECT_GT(difference(floor, sky), 0.25f) << "the floor differs from the sky";
    EXPECT_LT(difference(img.mean(40, 40, 100, 40), panel_color), 0.06f) << "the panel has its colour";

    // The GPU puts things where the camera's own projection says they are.
    const Camera& cam = frame.camera;
    Color box = img.around(cam.world_to_screen(box_centre + Vec3{0, 0.2f, 0}).screen);
    EXPECT_GT(box.r, box.g + 0.2f);
    EXPECT_GT(box.r, box.b + 0.2f);
    Color capsule = img.around(cam.world_to_screen(capsule_centre + Vec3{0, 0.3f, 0}).screen);
    EXPECT_GT(capsule.b, capsule.r + 0.2f);

    // Under the capsule, along the light, the floor is darker than open floor beside it.
    Vec3 l = normalized(frame.light.direction);
    // Follows the light from the capsule's centre down to y = 0. The normalised length cancels
    // out: from (1.5, 1, 0) along (0.6, -1, 0.35) it lands at (2.1, 0, 0.35). The open spot is 2.5
    // nearer the camera.
    Vec3 shadow_spot = capsule_centre + l * (capsule_centre.y / -l.y);
    Color shaded = img.around(cam.world_to_screen(shadow_spot).screen, 3);
    Color open = img.around(cam.world_to_screen(shadow_spot + Vec3{0, 0, -2.5f}).screen, 3);
    EXPECT_LT(brightness(shaded), brightness(open) - 0.08f);

    // The text line left white pixels inside its rectangle.
    int white = 0;
    for (int y = 300; y < 340; ++y)
        for (int x = 20; x < 420; ++x)
        {
            // A 1x1 box reads one pixel. The scan covers the label's rectangle, 400x40 = 16000
            // pixels, of which more than 150 must be nearly white.
            Color c = img.mean(x, y, 1, 1);
            white += c.r > 0.9f && c.g > 0.9f && c.b > 0.9f;
        }
    EXPECT_GT(white, 150);

    // A half-filled bar: its left half is green, its right half shows what is behind.
    Color filled = img.mean(440, 26, 60, 12), unfilled = img.mean(540, 26, 60, 12);
    EXPECT_GT(filled.g, filled.r + 0.4f);
    EXPECT_GT(difference(filled, unfilled), 0.3f);

    const RenderStats& s = renderer_->stats();
    EXPECT_GE(s.draw_calls, 4);
    EXPECT_LE(s.draw_calls, 12);
    EXPECT_EQ(s.dynamic_instances, 1);
    EXPECT_GT(s.static_vertices, 0);
    EXPECT_EQ(s.gl_error, 0u);
}

TEST_F(WindowRender, ASteadyFrameAllocatesNothingAndKeepsTheStaticBuffers)
{
    RenderFrame frame = scene();
    // The first draw lets the renderer build its static buffers and grow its storage before
    // counting starts. The frame is also built beforehand, as its own vectors and strings
    // allocate.
    renderer_->draw(frame);
    int rebuilds = renderer_->stats().static_rebuilds;
    long before = test::allocation_count();
    for (int i = 0; i < 3; ++i)
    {
        // Only the dynamic capsule moves, by 0, 0.1 and 0.2, so the static buffers have no reason
        // to change. Keep checks and anything else that allocates out of this loop, or they would
        // be counted.
        frame.meshes[2].transform = Mat4::trs(capsule_centre + Vec3{0.1f * float(i), 0, 0}, {}, Vec3::one());
        renderer_->draw(frame);
    }
    EXPECT_EQ(test::allocation_count() - before, 0);
    EXPECT_EQ(renderer_->stats().static_rebuilds, rebuilds);

    // The box is static, so changing its colour must cost exactly one rebuild. The count runs on
    // across draws, hence the comparison with the earlier value.
    frame.meshes[1].color = {0.2f, 0.8f, 0.2f, 1};
    renderer_->draw(frame);
    EXPECT_EQ(renderer_->stats().static_rebuilds, rebuilds + 1);
    window_->swap();
}

TEST_F(WindowRender, TinyOrEmptyViewportsDrawNothingAndDoNotCrash)
{
    RenderFrame frame = scene();
    // NaN has its own case because every ordered comparison with it is false, so a test like `x <=
    // 0` alone would let it through.
    for (Vec2 size : {Vec2{0, 0}, Vec2{0, 300}, Vec2{-5, -5}, Vec2{std::nanf(""), 10}})
    {
        frame.camera.viewport = size;
        renderer_->draw(frame);
        EXPECT_EQ(renderer_->stats().draw_calls, 0);
    }
    frame.camera.viewport = {1, 1};
    renderer_->draw(frame);
    EXPECT_GT(renderer_->stats().draw_calls, 0);
    window_->swap();
}

TEST_F(WindowRender, UnknownMeshesAreSkippedAndAddedMeshesDrawn)
{
    RenderFrame frame = scene();
    MeshInstance ghost;
    ghost.mesh = {9999};
    frame.add(ghost);
    MeshId wedge = renderer_->add_mesh(make_ramp({1, 1, 2}));
    ASSERT_TRUE(wedge.valid());
    EXPECT_GT(wedge.value, builtin_mesh_count);
    EXPECT_FALSE(renderer_->add_mesh(MeshData{}).valid());
    MeshInstance ramp;
    ramp.mesh = wedge;
    frame.add(ramp);
    renderer_->draw(frame);
    // The ghost is counted as skipped and not as dynamic; the two dynamic instances are the
    // capsule and the ramp.
    EXPECT_EQ(renderer_->stats().skipped_instances, 1);
    EXPECT_EQ(renderer_->stats().dynamic_instances, 2);
    window_->swap();
}

TEST_F(WindowRender, MissingFontIsAnErrorNamingTheFile)
{
    auto r = Renderer::create(*window_, {.font_path = "/nowhere/font.ttf"}, *log_);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("/nowhere/font.ttf"), std::string::npos);
}

TEST_F(WindowRender, CaptureToAnUnwritablePlaceIsAnError)
{
    // A frame is drawn first, so the path is the only thing wrong with the capture.
    renderer_->draw(scene());
    Status s = renderer_->capture_png("/nonexistent-dir/shot.png");
    ASSERT_FALSE(s.ok());
    EXPECT_NE(s.error().text().find("/nonexistent-dir/shot.png"), std::string::npos);
    window_->swap();
}

TEST_F(WindowRender, PollFillsTheInputStateAndFollowsTheWindow)
{
    InputState input;
    // Whatever the X server queued since the window opened (the pointer entering it) goes first.
    window_->poll(input);
    input = InputState();
    // Set after the reset above, which would otherwise wipe it. The click below is then expected
    // both as a mouse button and as a touch by finger 0.
    input.set_platform(Platform::android);
    window_->set_text_input(true);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_w;
    key.key.keysym.scancode = SDL_SCANCODE_W;
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 100;
    click.button.y = 50;
    SDL_Event typed{};
    typed.type = SDL_TEXTINPUT;
    std::snprintf(typed.text.text, sizeof typed.text.text, "%s", "é");
    for (SDL_Event* e : {&key, &click, &typed})
        ASSERT_EQ(SDL_PushEvent(e), 1) << SDL_GetError();
    input.begin_frame();
    window_->poll(input);
    window_->set_text_input(false);
    EXPECT_TRUE(input.key_down(Key::w));
    EXPECT_TRUE(input.mouse_button_down(MouseButton::left));
    // SDL counts y from the top and the input state from the bottom: in a 360-pixel window, row 50
    // becomes 360 - 51 = 309.
    EXPECT_EQ(input.mouse_position(), (Vec2{100, float(window_->height() - 51)}));
    ASSERT_EQ(input.touch_count(), 1u);
    EXPECT_EQ(input.touches()[0].finger_id, 0);
    EXPECT_EQ(input.touches()[0].phase, TouchPhase::began);
    EXPECT_EQ(input.text(), "é");
    EXPECT_FALSE(window_->quit_requested());

    // A resize reaches the window's size; the X server answers in its own time, so wait for it.
    SDL_Window* sdl_window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(sdl_window, nullptr);
    SDL_SetWindowSize(sdl_window, 320, 200);
    // Waits at least 10 s in the worst case (2000 steps of 5 ms) and stops as soon as the new
    // width is seen.
    for (int i = 0; i < 2000 && window_->width() != 320; ++i)
    {
        SDL_Delay(5);
        window_->poll(input);
    }
    EXPECT_EQ(window_->width(), 320);
    EXPECT_EQ(window_->height(), 200);
    RenderFrame frame = scene();
    frame.camera.viewport = window_->size();
    renderer_->draw(frame);
    EXPECT_EQ(renderer_->stats().gl_error, 0u);
    window_->swap();
    // Restores the shared window's size for the other tests.
    SDL_SetWindowSize(sdl_window, 640, 360);
    for (int i = 0; i < 2000 && window_->width() != 640; ++i)
    {
        SDL_Delay(5);
        window_->poll(input);
    }
    ASSERT_EQ(window_->width(), 640);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    window_->poll(input);
    EXPECT_TRUE(window_->quit_requested());
}

// Uses no fixture, as it needs a Window::open of its own that fails. The variables are removed for
// that call only.
TEST(WindowOpen, NoDisplayIsAClearErrorSuggestingHeadless)
{
    struct Saved
    {
        const char* name;
        // Empty when the variable was not set, so restoring can tell that from one set to an empty
        // string.
        std::optional<std::string> value;
    };
    Saved saved[] = {{"DISPLAY", {}}, {"WAYLAND_DISPLAY", {}}, {"SDL_VIDEODRIVER", {}}};
    for (Saved& v : saved)
    {
        if (const char* s = std::getenv(v.name))
            v.value = s;
        unsetenv(v.name);
    }
    Log log;
    auto w = Window::open({}, log);
    // Restored before the first assertion, because a failing ASSERT returns at once and would
    // leave later tests without a display.
    for (const Saved& v : saved)
        if (v.value)
            setenv(v.name, v.value->c_str(), 1);
    ASSERT_FALSE(w.ok());
    EXPECT_NE(w.error().text().find("display"), std::string::npos);
    EXPECT_NE(w.error().text().find("--headless"), std::string::npos);
}

} // namespace
} // namespace platform
