// The real arena window under Xvfb: the menu, the room list and the practice level seen from its follow camera
// behind the local character, each captured by the game and compared loosely, region by region, with a small
// reference picture kept in tests/render/reference.
//
// After an intended change of the look, refresh the pictures with ARENA_UPDATE_REFERENCES=1 and look at them.
#include "run_program.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

// Small enough to keep in the repository, large enough to see what a region holds.
constexpr int ref_w = 160, ref_h = 90;
constexpr int grid_x = 8, grid_y = 6;

struct Picture
{
    int w = 0, h = 0;
    std::vector<float> rgb;

    [[nodiscard]] bool empty() const { return rgb.empty(); }
    [[nodiscard]] const float* at(int x, int y) const { return &rgb[(std::size_t(y) * std::size_t(w) + x) * 3]; }
};

Picture load(const std::string& path)
{
    Picture p;
    int channels = 0;
    unsigned char* data = stbi_load(path.c_str(), &p.w, &p.h, &channels, 3);
    if (!data)
        return {};
    p.rgb.resize(std::size_t(p.w) * std::size_t(p.h) * 3);
    for (std::size_t i = 0; i < p.rgb.size(); ++i)
        p.rgb[i] = float(data[i]) / 255.0f;
    stbi_image_free(data);
    return p;
}

// A box filter: each small pixel is the mean of the screen pixels it covers.
Picture shrink(const Picture& big, int w, int h)
{
    Picture s{w, h, std::vector<float>(std::size_t(w) * std::size_t(h) * 3, 0.0f)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            int x0 = x * big.w / w, x1 = std::max(x0 + 1, (x + 1) * big.w / w);
            int y0 = y * big.h / h, y1 = std::max(y0 + 1, (y + 1) * big.h / h);
            double sum[3] = {0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    for (int c = 0; c < 3; ++c)
                        sum[c] += big.at(xx, yy)[c];
            double n = double((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 3; ++c)
                s.rgb[(std::size_t(y) * std::size_t(w) + x) * 3 + c] = float(sum[c] / n);
        }
    return s;
}

void save(const Picture& p, const std::string& path)
{
    std::vector<unsigned char> bytes(p.rgb.size());
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (unsigned char)std::lround(std::clamp(p.rgb[i], 0.0f, 1.0f) * 255.0f);
    stbi_write_png(path.c_str(), p.w, p.h, 3, bytes.data(), p.w * 3);
}

struct Region
{
    float rgb[3] = {0, 0, 0};
};

std::vector<Region> regions(const Picture& p)
{
    std::vector<Region> out(grid_x * grid_y);
    for (int gy = 0; gy < grid_y; ++gy)
        for (int gx = 0; gx < grid_x; ++gx)
        {
            Region& r = out[std::size_t(gy * grid_x + gx)];
            int n = 0;
            for (int y = gy * p.h / grid_y; y < (gy + 1) * p.h / grid_y; ++y)
                for (int x = gx * p.w / grid_x; x < (gx + 1) * p.w / grid_x; ++x, ++n)
                    for (int c = 0; c < 3; ++c)
                        r.rgb[c] += p.at(x, y)[c];
            for (float& v : r.rgb)
                v /= float(std::max(n, 1));
        }
    return out;
}

std::string env_or(const char* name, const std::string& fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

using render_test::run;

std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ArenaScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        out_ = fs::path(env_or("ARENA_RENDER_OUT", fs::temp_directory_path().string())) / "arena_screens";
        fs::remove_all(out_);
        fs::create_directories(out_);
        // A room service of the test's own, so the room list does not depend on what else runs on the machine.
        port_ = 20000 + int(getpid() % 20000);
        server_ = fork();
        if (server_ == 0)
        {
            std::string bin = ARENA_SERVER_BIN, port = std::to_string(port_);
            std::FILE* log = std::fopen((out_ / "server.log").c_str(), "w");
            if (log)
            {
                dup2(fileno(log), 1);
                dup2(fileno(log), 2);
            }
            execl(bin.c_str(), bin.c_str(), "--port", port.c_str(), (char*)nullptr);
            _exit(127);
        }
    }
    static void TearDownTestSuite()
    {
        if (server_ > 0)
        {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }

    // Plays `script` in the real game and returns the picture it captured to `name`.png.
    static Picture play(const std::string& name, const std::string& script)
    {
        fs::path dir = out_ / name;
        fs::create_directories(dir);
        std::string shot = (dir / (name + ".png")).string();
        std::ofstream(dir / "script.txt") << script << "screenshot " << shot << "\nquit\n";
        std::vector<std::string> argv = {ARENA_BIN,
                                         "--data-dir",
                                         (dir / "data").string(),
                                         "--seed",
                                         "7",
                                         "--server",
                                         "127.0.0.1:" + std::to_string(port_),
                                         "--script",
                                         (dir / "script.txt").string(),
                                         "--width",
                                         "1280",
                                         "--height",
                                         "720"};
        int status = run(argv, 240, (dir / "arena.log").string());
        EXPECT_EQ(status, 0) << read_file((dir / "arena.log").string());
        return load(shot);
    }

    // The screenshot at reference size, compared region by region with the kept picture.
    static void expect_like_reference(const Picture& screen, const std::string& name)
    {
        ASSERT_FALSE(screen.empty()) << "no screenshot";
        EXPECT_EQ(screen.w, 1280);
        EXPECT_EQ(screen.h, 720);
        Picture small = shrink(screen, ref_w, ref_h);
        save(small, (out_ / (name + "_small.png")).string());
        std::string ref_path = std::string(ARENA_RENDER_REFERENCE_DIR) + "/" + name + ".png";
        if (std::getenv("ARENA_UPDATE_REFERENCES"))
        {
            save(small, ref_path);
            std::printf("wrote %s\n", ref_path.c_str());
        }
        Picture ref = load(ref_path);
        ASSERT_FALSE(ref.empty()) << "no reference picture " << ref_path
                                  << " (run once with ARENA_UPDATE_REFERENCES=1 to make it)";
        ASSERT_EQ(ref.w, ref_w);
        ASSERT_EQ(ref.h, ref_h);

        std::vector<Region> got = regions(small), want = regions(ref);
        // A black, blank or half-drawn frame: its regions hardly differ from each other.
        float lo = 1, hi = 0;
        for (const Region& r : got)
        {
            float v = (r.rgb[0] + r.rgb[1] + r.rgb[2]) / 3;
            lo = std::min(lo, v), hi = std::max(hi, v);
        }
        EXPECT_GT(hi - lo, 0.08f) << "the frame is flat: nothing was drawn";
        float worst = 0, total = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            float d = 0;
            for (int c = 0; c < 3; ++c)
                d += std::abs(got[i].rgb[c] - want[i].rgb[c]);
            d /= 3;
            worst = std::max(worst, d);
            total += d;
            EXPECT_LT(d, 0.12f) << name << ": region " << i % grid_x << "," << i / grid_x << " differs by " << d
                                << " (see " << (out_ / (name + "_small.png")).string() << ")";
        }
        EXPECT_LT(total / float(got.size()), 0.04f) << name << ": worst region " << worst;
    }

    static fs::path out_;
    static int port_;
    static pid_t server_;
};

fs::path ArenaScreens::out_;
int ArenaScreens::port_ = 0;
pid_t ArenaScreens::server_ = -1;

TEST_F(ArenaScreens, TheMainMenuShowsTheStageAndItsButtons)
{
    // The splash fades in and out in two seconds of game time.
    Picture shot = play("lobby", "wait_scene lobby\nwait 6\n");
    expect_like_reference(shot, "lobby");
}

TEST_F(ArenaScreens, PlayOpensTheRoomList)
{
    Picture shot = play("rooms", "wait_scene lobby\nwait 6\nclick main_menu/lobby/play\n"
                                 "wait_object main_menu/rooms_list/list/b/room_info 20\nwait 0.5\n");
    expect_like_reference(shot, "rooms");
}

TEST_F(ArenaScreens, PracticeOpensTheTutorialLevel)
{
    // The character spawns 3 s after the level has loaded; 3 s later the follow camera has arrived behind it.
    Picture shot = play("tutorial", "wait_scene lobby\nwait 6\nclick main_menu/lobby/tutorial\n"
                                    "wait_scene tutorial 30\nwait 6\n");
    expect_like_reference(shot, "tutorial");
}

TEST_F(ArenaScreens, FromTheFirstFrameToTheMenuTheEmptySkyNeverShows)
{
    // Every frame of the first few seconds, small: the splash over the start, its fade into the menu, the menu.
    fs::path dir = out_ / "start";
    fs::create_directories(dir);
    constexpr int frames = 200;
    std::ofstream script(dir / "script.txt");
    for (int i = 0; i < frames; ++i)
        script << "screenshot " << (dir / ("f" + std::to_string(i) + ".png")).string() << "\nframes 1\n";
    script << "quit\n";
    script.close();
    int status = run({ARENA_BIN, "--data-dir", (dir / "data").string(), "--seed", "7", "--server",
                      "127.0.0.1:" + std::to_string(port_), "--script", (dir / "script.txt").string(), "--width",
                      "320", "--height", "180"},
                     240, (dir / "arena.log").string());
    ASSERT_EQ(status, 0) << read_file((dir / "arena.log").string());
    // The renderer's sky where nothing is drawn, as a pixel.
    const float sky[3] = {0.55f, 0.7f, 0.85f};
    for (int i = 0; i < frames; ++i)
    {
        Picture p = load((dir / ("f" + std::to_string(i) + ".png")).string());
        ASSERT_FALSE(p.empty()) << "frame " << i;
        int bare = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
            {
                const float* c = p.at(x, y);
                bare += std::abs(c[0] - sky[0]) < 0.08f && std::abs(c[1] - sky[1]) < 0.08f &&
                        std::abs(c[2] - sky[2]) < 0.08f;
            }
        EXPECT_LT(float(bare) / float(p.w * p.h), 0.03f) << "frame " << i << " shows the empty sky";
    }
    // By the last frame the menu is out from under the splash: the stage and its buttons, not a flat backdrop.
    std::vector<Region> last = regions(shrink(load((dir / ("f" + std::to_string(frames - 1) + ".png")).string()),
                                              ref_w, ref_h));
    float lo = 1, hi = 0;
    for (const Region& r : last)
    {
        float v = (r.rgb[0] + r.rgb[1] + r.rgb[2]) / 3;
        lo = std::min(lo, v), hi = std::max(hi, v);
    }
    EXPECT_GT(hi - lo, 0.08f) << "the last frame shows the menu";
}

TEST_F(ArenaScreens, ScreenshotAfterWritesAPictureAndQuits)
{
    fs::path shot = out_ / "after.png";
    int status =
        run({ARENA_BIN, "--data-dir", (out_ / "after-data").string(), "--server", "127.0.0.1:" + std::to_string(port_),
             "--width", "640", "--height", "400", "--screenshot-after", "1.5", shot.string()},
            240, (out_ / "after.log").string());
    EXPECT_EQ(status, 0) << read_file((out_ / "after.log").string());
    Picture p = load(shot.string());
    EXPECT_EQ(p.w, 640);
    EXPECT_EQ(p.h, 400);
}

TEST_F(ArenaScreens, WithoutADisplayTheGameSaysSoAndSuggestsHeadless)
{
    std::string log = (out_ / "nodisplay.log").string();
    int status = run({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", ARENA_BIN,
                      "--data-dir", (out_ / "nd-data").string(), "--frames", "5"},
                     120, log);
    EXPECT_EQ(status, 1);
    std::string text = read_file(log);
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
    EXPECT_NE(text.find("--headless"), std::string::npos) << text;
}

TEST_F(ArenaScreens, WithoutOpenGl33TheGameSaysWhatTheDriverOffers)
{
    // Mesa can be told to offer less than the game needs.
    std::string log = (out_ / "oldgl.log").string();
    int status = run({"/usr/bin/env", "MESA_GL_VERSION_OVERRIDE=3.0", ARENA_BIN, "--data-dir",
                      (out_ / "gl-data").string(), "--frames", "5"},
                     120, log);
    EXPECT_EQ(status, 1);
    std::string text = read_file(log);
    EXPECT_NE(text.find("OpenGL 3.3 core is not available; the driver offers OpenGL 3.0"), std::string::npos) << text;
}

} // namespace
