// The SDL2 output: its thread drives the mixer, its output carries the mix, and no output is not an error.
#include "platform/audio.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

namespace platform
{
namespace
{

struct CapturedLog
{
    CapturedLog()
    {
        log.set_sink(
            [this](LogLevel level, std::string_view, std::string_view line) {
                lines.push_back({level, std::string(line)});
            });
    }
    Log log;
    std::vector<std::pair<LogLevel, std::string>> lines;
};

// Polls until `done` holds; the deadline is generous because CI machines may be loaded.
template <typename F> bool wait_for(F done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

ClipHandle tone(float seconds)
{
    std::vector<float> s(static_cast<std::size_t>(seconds * default_sample_rate));
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / default_sample_rate);
    return make_clip("tone", std::move(s));
}

TEST(AudioDevice, ItsThreadPullsFromTheMixerUntilAClipEnds)
{
    Mixer mixer;
    CapturedLog captured;
    auto device = AudioDevice::open(mixer, captured.log, {.driver = "dummy"});
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->driver(), "dummy");
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_NE(captured.lines[0].second.find("dummy"), std::string::npos) << captured.lines[0].second;

    SourceId s = mixer.create_source({.clip = tone(0.1f), .play = true});
    EXPECT_TRUE(wait_for([&] { return !mixer.is_playing(s); }));
    EXPECT_GE(device->frames_mixed(), 4410u);
}

TEST(AudioDevice, TheOutputCarriesThePannedMix)
{
    ::test::TempFolder dir;
    std::string file = dir / "out.raw";
    Mixer mixer;
    CapturedLog captured;
    SourceId s = mixer.create_source({.clip = tone(0.2f), .position = {3, 0, 0}, .play = true});
    {
        auto device = AudioDevice::open(mixer, captured.log, {.driver = "disk", .device = file});
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(wait_for([&] { return !mixer.is_playing(s); }));
        std::uint64_t ended_at = device->frames_mixed();
        ASSERT_TRUE(wait_for([&] { return device->frames_mixed() > ended_at; })) << "one more block, to flush";
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<float> samples;
    float x = 0;
    while (in.read(reinterpret_cast<char*>(&x), sizeof x))
        samples.push_back(x);

    float left = 0;
    float right = 0;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2)
    {
        left = std::max(left, std::fabs(samples[i]));
        right = std::max(right, std::fabs(samples[i + 1]));
    }
    EXPECT_GE(samples.size() / 2, 0.2 * default_sample_rate);
    EXPECT_GT(right, 0.05f);
    EXPECT_GT(right, left * 2) << "a source to the right is louder on the right";
}

TEST(AudioDevice, NoUsableOutputIsOneInfoLineAndNull)
{
    Mixer mixer;
    CapturedLog captured;
    auto device = AudioDevice::open(mixer, captured.log, {.driver = "no_such_driver"});
    EXPECT_EQ(device, nullptr);
    ASSERT_EQ(captured.lines.size(), 1u);
    EXPECT_EQ(captured.lines[0].first, LogLevel::info);
    EXPECT_NE(captured.lines[0].second.find("no sound output"), std::string::npos) << captured.lines[0].second;

    SourceId s = mixer.create_source({.clip = tone(0.1f), .play = true});
    mixer.advance(0.2);
    EXPECT_FALSE(mixer.is_playing(s)) << "the silent path still keeps the source's state";
}

// What the process writes to its stderr while `run` runs.
template <typename F> std::string stderr_of(const ::test::TempFolder& dir, F run)
{
    std::string path = dir / "stderr.txt";
    std::fflush(stderr);
    int saved = dup(2);
    int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 2);
    close(file);
    run();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AudioDevice, WithoutTheCardTheSoundLibrarysOwnLinesStayOffStderrAndAreDebugDetail)
{
    // A device no machine has, so that ALSA fails and explains itself here whether or not there is a card. SDL
    // takes ALSA's default device from AUDIODEV and hands it to ALSA unchecked (a device name in the call would
    // be refused by SDL before ALSA sees it).
    setenv("AUDIODEV", "arena-no-such-device", 1);
    for (LogLevel level : {LogLevel::info, LogLevel::debug})
    {
        SCOPED_TRACE(level == LogLevel::info ? "info" : "debug");
        ::test::TempFolder dir;
        Mixer mixer;
        CapturedLog captured;
        captured.log.set_level(level);
        std::unique_ptr<AudioDevice> device;
        std::string printed = stderr_of(dir, [&] {
            device = AudioDevice::open(mixer, captured.log, {.driver = "alsa"});
        });
        EXPECT_EQ(device, nullptr);
        EXPECT_EQ(printed.find("ALSA lib"), std::string::npos) << printed;
        ASSERT_FALSE(captured.lines.empty());
        EXPECT_EQ(captured.lines.back().first, LogLevel::info);
        EXPECT_NE(captured.lines.back().second.find("no sound output"), std::string::npos);
        std::size_t library_lines = 0;
        for (const auto& [l, line] : captured.lines)
            if (line.rfind("alsa: ", 0) == 0)
            {
                EXPECT_EQ(l, LogLevel::debug) << line;
                ++library_lines;
            }
        EXPECT_EQ(captured.lines.size(), library_lines + 1) << "the game's own line and nothing else";
        // Where SDL reached ALSA at all (it may lack the library), ALSA said why, and --verbose shows it.
        if (level == LogLevel::debug && captured.lines.back().second.find("driver alsa") != std::string::npos)
        {
            EXPECT_GT(library_lines, 0u);
        }
    }
    unsetenv("AUDIODEV");
}

} // namespace
} // namespace platform
