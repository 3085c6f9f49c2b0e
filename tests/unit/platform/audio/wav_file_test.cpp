// Reading WAV files: the sample formats we accept, and clear errors for files we cannot use.
#include "platform/audio.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace platform
{
namespace
{

// Low byte first, as WAV files store numbers: 0x1234 becomes 34 12. Higher bits are dropped.
void put16(std::vector<std::byte>& b, unsigned v)
{
    b.push_back(std::byte(v & 0xFF));
    b.push_back(std::byte((v >> 8) & 0xFF));
}

void put32(std::vector<std::byte>& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Copies exactly four characters without a terminator, so a shorter tag must bring its own
// padding, as "fmt " does with its trailing space.
void put_tag(std::vector<std::byte>& b, const char* tag)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(std::byte(tag[i]));
}

// The defaults describe 16-bit mono PCM at 44100 Hz. Tests override single fields with designated
// initialisers, which must follow the order of declaration.
struct WavShape
{
    unsigned tag = 1;
    unsigned channels = 1;
    std::uint32_t rate = 44100;
    unsigned bits = 16;
    bool extensible = false;
};

// A WAV whose data chunk holds `data` as given; fields are written as stated, right or wrong.
std::vector<std::byte> wav(const WavShape& s, const std::vector<std::byte>& data, bool junk_chunk_first = false)
{
    std::vector<std::byte> fmt;
    // The value 0xFFFE says that the real format tag is found in the extension, written further
    // down.
    put16(fmt, s.extensible ? 0xFFFE : s.tag);
    put16(fmt, s.channels);
    put32(fmt, s.rate);
    // Bytes per second, then bytes per frame, both derived from the other fields: 44100 * 1 * 16 /
    // 8 = 88200 and 1 * 16 / 8 = 2.
    put32(fmt, s.rate * s.channels * s.bits / 8);
    put16(fmt, s.channels * s.bits / 8);
    put16(fmt, s.bits);
    if (s.extensible)
    {
        // The extension is 22 bytes: 2 for the valid bits, 4 for the speaker mask and 16 for the
        // sub-format, which begins with the format tag. With it the chunk grows from 16 to 40
        // bytes.
        put16(fmt, 22);
        put16(fmt, s.bits);
        put32(fmt, 0);
        put16(fmt, s.tag);
        for (int i = 0; i < 14; ++i)
            fmt.push_back(std::byte{0});
    }
    std::vector<std::byte> out;
    put_tag(out, "RIFF");
    put32(out, 0); // patched below
    put_tag(out, "WAVE");
    if (junk_chunk_first)
    {
        put_tag(out, "LIST");
        // The size says 3 although 4 bytes follow, because the pad byte is not counted. A reader
        // that skips only 3 bytes lands one short of the "fmt " tag.
        put32(out, 3);
        out.insert(out.end(), {std::byte{1}, std::byte{2}, std::byte{3}, std::byte{0}}); // odd size, padded
    }
    put_tag(out, "fmt ");
    put32(out, static_cast<std::uint32_t>(fmt.size()));
    out.insert(out.end(), fmt.begin(), fmt.end());
    put_tag(out, "data");
    put32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The RIFF size leaves out the 8 bytes of its own tag and size field, and it can be filled in
    // only once all chunks are written.
    std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
    std::memcpy(out.data() + 4, &riff, 4);
    return out;
}

// Masking keeps the two's complement form of negative values: -32768 is stored as 0x8000.
std::vector<std::byte> int16_samples(std::initializer_list<int> values)
{
    std::vector<std::byte> b;
    for (int v : values)
        put16(b, static_cast<unsigned>(v) & 0xFFFF);
    return b;
}

// Copies the float's bit pattern instead of converting its value, as format tag 3 stores the raw
// bits.
std::vector<std::byte> float_samples(std::initializer_list<float> values)
{
    std::vector<std::byte> b;
    for (float v : values)
    {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        put32(b, bits);
    }
    return b;
}

TEST(WavFile, DecodesEverySupportedSampleFormat)
{
    struct Case
    {
        const char* name;
        WavShape shape;
        std::vector<std::byte> data;
        std::vector<float> expected;
        bool junk_first = false;
    };
    // Integers are scaled by half their range. In 16 bits 16384 / 32768 = 0.5; in 8 bits silence
    // sits at 128, so 192 gives 64 / 128 = 0.5. The 24-bit bytes 00 00 C0 form 0xC00000, which has
    // its sign bit set and reads as -0.5. Stereo frames are averaged: (16384 + 0) / 2 = 8192, or
    // 0.25.
    const Case cases[] = {
        {"16-bit mono", {}, int16_samples({0, 16384, -32768, 32767}), {0.0f, 0.5f, -1.0f, 32767.0f / 32768}},
        {"16-bit stereo averages to mono", {.channels = 2}, int16_samples({16384, 0, -16384, -16384}), {0.25f, -0.5f}},
        {"8-bit is unsigned", {.bits = 8}, {std::byte{128}, std::byte{192}, std::byte{0}}, {0.0f, 0.5f, -1.0f}},
        {"24-bit",
         {.bits = 24},
         {std::byte{0x00}, std::byte{0x00}, std::byte{0x40}, std::byte{0x00}, std::byte{0x00}, std::byte{0xC0}},
         {0.5f, -0.5f}},
        {"32-bit float", {.tag = 3, .bits = 32}, float_samples({0.25f, -0.75f}), {0.25f, -0.75f}},
        {"extensible float", {.tag = 3, .bits = 32, .extensible = true}, float_samples({0.5f}), {0.5f}},
        {"unknown chunk before fmt", {}, int16_samples({8192}), {0.25f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto r = decode_wav(wav(c.shape, c.data, c.junk_first), "clip", "test.wav");
        // This must be a fatal check, since the next line dereferences the result and then the
        // clip handle in it.
        ASSERT_TRUE(r.ok()) << r.error().text();
        const AudioClip& clip = **r;
        EXPECT_EQ(clip.name, "clip");
        EXPECT_EQ(clip.sample_rate, 44100);
        ASSERT_EQ(clip.samples.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_NEAR(clip.samples[i], c.expected[i], 1e-6f) << "sample " << i;
    }
}

TEST(WavFile, DecodesThirtyTwoBitIntegersAndKeepsTheFilesRate)
{
    std::vector<std::byte> data;
    // 0x40000000 is 2^30, half of 2^31, so it gives 0.5; 0xC0000000 read as signed gives -0.5.
    // Both are exact in float, which allows comparing without a tolerance.
    put32(data, 0x40000000u);
    put32(data, 0xC0000000u);
    auto r = decode_wav(wav({.rate = 22050, .bits = 32}, data), "clip", "test.wav");
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ((*r)->sample_rate, 22050);
    EXPECT_EQ((*r)->samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST(WavFile, NonFiniteFloatSamplesBecomeSilence)
{
    // A bad sample does not reject the file: it becomes 0, and the finite sample after it keeps
    // its value and place.
    auto r = decode_wav(wav({.tag = 3, .bits = 32}, float_samples({NAN, INFINITY, 0.5f})), "clip", "test.wav");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ((*r)->samples, (std::vector<float>{0.0f, 0.0f, 0.5f}));
}

TEST(WavFile, BrokenFilesAreErrorsThatSayWhatIsWrong)
{
    auto good = wav({}, int16_samples({1, 2, 3, 4}));
    auto truncated = good;
    // The data chunk still declares 8 bytes, but only 5 are left, the number the message must
    // report.
    truncated.resize(truncated.size() - 3);
    auto no_data = wav({}, {});
    no_data.resize(no_data.size() - 8); // drop the data chunk's header
    std::vector<std::byte> no_fmt;
    put_tag(no_fmt, "RIFF");
    // 12 bytes follow this field: 4 for "WAVE" and 8 for an empty data chunk's header. The missing
    // fmt chunk is thus the first thing wrong.
    put32(no_fmt, 12);
    put_tag(no_fmt, "WAVE");
    put_tag(no_fmt, "data");
    put32(no_fmt, 0);
    auto short_fmt = good;
    // Offset 16 is the low byte of the fmt chunk's size, after the RIFF tag, its size, "WAVE" and
    // the "fmt " tag of 4 bytes each.
    short_fmt[16] = std::byte{8}; // "fmt " declares 8 bytes

    struct Case
    {
        const char* name;
        std::vector<std::byte> bytes;
        // Looked up as a substring, so the rest of the message may change without breaking the
        // test.
        const char* message_part;
    };
    const Case cases[] = {
        {"empty", {}, "not a RIFF/WAVE file"},
        {"not RIFF", std::vector<std::byte>(64, std::byte{'x'}), "not a RIFF/WAVE file"},
        {"truncated data", truncated, "only 5 remain"},
        {"no fmt chunk", no_fmt, "no 'fmt ' chunk"},
        {"no data chunk", no_data, "no 'data' chunk"},
        {"no samples", wav({}, {}), "holds no samples"},
        {"short fmt chunk", short_fmt, "at least 16"},
        {"compressed", wav({.tag = 2}, int16_samples({0})), "unsupported sample format 2"},
        {"zero channels", wav({.channels = 0}, int16_samples({0})), "0 channels"},
        {"absurd rate", wav({.rate = 5}, int16_samples({0})), "sample rate 5 Hz"},
        {"12-bit", wav({.bits = 12}, int16_samples({0})), "12 bits"},
        {"16-bit float", wav({.tag = 3, .bits = 16}, int16_samples({0})), "16 bits"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto r = decode_wav(c.bytes, "clip", "sounds/broken.wav");
        ASSERT_FALSE(r.ok());
        // The error must carry the third argument as the place of the fault, not the clip name.
        EXPECT_EQ(r.error().where, "sounds/broken.wav");
        EXPECT_NE(r.error().text().find(c.message_part), std::string::npos) << r.error().text();
    }
}

TEST(WavFile, EveryCutOfAGoodFileIsAnErrorOrAClipNeverACrash)
{
    // A stereo 24-bit frame takes 6 bytes, so 60 bytes hold 10 frames. The extra leading chunk
    // adds more headers in which a cut can fall.
    auto good = wav({.channels = 2, .bits = 24}, std::vector<std::byte>(60, std::byte{0x7F}), true);
    // Tries every proper prefix, starting with the empty one. Either outcome is accepted, but a
    // clip that is returned must hold samples.
    for (std::size_t n = 0; n < good.size(); ++n)
    {
        auto r = decode_wav(std::span(good).first(n), "clip", "cut.wav");
        if (r.ok())
        {
            EXPECT_FALSE((*r)->samples.empty());
        }
    }
    EXPECT_TRUE(decode_wav(good, "clip", "whole.wav").ok());
}

TEST(WavFile, CorruptedBytesAreAnErrorOrAClipNeverACrash)
{
    const auto good = wav({.channels = 3, .bits = 16, .extensible = true}, int16_samples({1, 2, 3, 4, 5, 6}), true);
    // A fixed seed makes every run corrupt the same bytes, so a failing round can be repeated.
    std::uint32_t state = 12345;
    auto next = [&]
    {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short cycles, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    for (int round = 0; round < 2000; ++round)
    {
        auto bytes = good;
        // Makes one to four writes per round, always on a fresh copy of the good file. Two writes
        // may hit the same byte, and a write may leave its byte unchanged.
        for (int k = 0; k < 1 + round % 4; ++k)
            bytes[next() % bytes.size()] = std::byte(next() & 0xFF);
        auto r = decode_wav(bytes, "clip", "corrupt.wav");
        if (r.ok())
        {
            for (float x : (*r)->samples)
                ASSERT_TRUE(std::isfinite(x));
        }
    }
}

// GoogleTest builds a new fixture for each test, so the tests do not share a folder object.
class WavFileOnDisk : public ::testing::Test
{
protected:
    std::string write(const char* name, const std::vector<std::byte>& bytes)
    {
        // The explicit length keeps zero bytes, where a plain C string would end at the first one.
        return dir_.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    ::test::TempFolder dir_;
};

TEST_F(WavFileOnDisk, LoadsAClipNamedAfterTheFile)
{
    auto path = write("hit.wav", wav({}, int16_samples({16384, -16384})));
    auto r = load_wav(path);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The name is the file's name without its folder or extension.
    EXPECT_EQ((*r)->name, "hit");
    EXPECT_EQ((*r)->samples, (std::vector<float>{0.5f, -0.5f}));
}

TEST_F(WavFileOnDisk, AMissingOrBrokenFileIsAnErrorNamingIt)
{
    auto missing = dir_ / "nothing.wav";
    auto r = load_wav(missing);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().where, missing);
    EXPECT_NE(r.error().text().find("no such file"), std::string::npos);

    // The folder does exist, so it must fail with a different message from the missing file.
    auto folder = load_wav(dir_.path());
    ASSERT_FALSE(folder.ok());
    EXPECT_NE(folder.error().text().find("not a regular file"), std::string::npos);

    // Two bytes are too few for a header, so the file opens but cannot be decoded. The error must
    // still name its path.
    auto broken = write("broken.wav", {std::byte{'R'}, std::byte{'I'}});
    auto b = load_wav(broken);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error().where, broken);
}

} // namespace
} // namespace platform
