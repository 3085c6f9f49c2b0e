// Reading clips from RIFF/WAVE files, checked byte by byte so a broken file is an error, not a crash.
#include "platform/audio.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace platform
{

namespace
{

// Turns the bytes of a WAVE file into a mono float clip. load_wav checks the file and its size,
// reads it whole and passes it to decode_wav, which walks the chunks, keeps the format and a view
// of the sample data, and decodes only once both are known. check_format is the gate between the
// two steps: decode_sample and the frame arithmetic rely on the widths and block size it has
// accepted. Failures come back as an Error naming the source and, where one is to blame, the
// chunk.
constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t format_float = 3;
constexpr std::uint16_t format_extensible = 0xFFFE;
// 256 MiB, compared with the file's size before any buffer is allocated.
constexpr std::size_t max_file_bytes = std::size_t{256} << 20;

// The fields of a 'fmt ' chunk that decoding needs. block_align is the size in bytes of one frame,
// that is one sample for every channel. For an extensible file, tag ends up holding the inner
// format, not the extensible marker.
struct Format
{
    std::uint16_t tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits = 0;
};

// Joins the bytes as little-endian whatever the host's order, and needs no alignment. The caller
// must have checked that at + 1 lies inside the span.
std::uint16_t u16(std::span<const std::byte> b, std::size_t at)
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(b[at]) | std::to_integer<unsigned>(b[at + 1]) << 8);
}

std::uint32_t u32(std::span<const std::byte> b, std::size_t at)
{
    return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

bool tag_is(std::span<const std::byte> b, std::size_t at, const char* tag)
{
    return std::memcmp(b.data() + at, tag, 4) == 0;
}

// Unprintable bytes become '?' so the name can go into an error message. This cannot create a
// false match, since neither "fmt " nor "data" contains a '?'.
std::string chunk_name(std::span<const std::byte> b, std::size_t at)
{
    std::string name;
    for (std::size_t i = 0; i < 4; ++i)
    {
        auto c = std::to_integer<unsigned char>(b[at + i]);
        name += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return name;
}

// One sample of the given width, scaled to [-1, 1].
float decode_sample(const std::byte* p, const Format& f)
{
    auto byte = [p](int i) { return std::to_integer<std::uint32_t>(p[i]); };
    if (f.tag == format_float)
    {
        if (f.bits == 32)
        {
            std::uint32_t bits = byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
            float v = 0;
            std::memcpy(&v, &bits, sizeof v);
            // NaN and infinity become silence here, because one of them would otherwise spoil the
            // whole channel sum.
            return std::isfinite(v) ? v : 0.0f;
        }
        std::uint64_t bits = 0;
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | byte(i);
        double v = 0;
        std::memcpy(&v, &bits, sizeof v);
        return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
    }
    switch (f.bits)
    {
    case 8:
        // 8-bit samples are unsigned with silence at 128: 0 gives -1 and 255 gives about 0.992.
        return (static_cast<float>(byte(0)) - 128.0f) / 128.0f;
    case 16:
        return static_cast<float>(static_cast<std::int16_t>(byte(0) | byte(1) << 8)) / 32768.0f;
    case 24:
    {
        // The three bytes go into the top of the word so that shifting back down copies the sign:
        // FF FF FF becomes 0xFFFFFF00 and then -1.
        auto v = static_cast<std::int32_t>(byte(0) << 8 | byte(1) << 16 | byte(2) << 24) >> 8;
        return static_cast<float>(v) / 8388608.0f;
    }
    default:
        return static_cast<float>(static_cast<std::int32_t>(byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24)) /
               2147483648.0f;
    }
}

std::optional<std::string> check_format(const Format& f)
{
    if (f.tag != format_pcm && f.tag != format_float)
        return format("unsupported sample format %u (only integer PCM and float are read)", unsigned{f.tag});
    if (f.channels == 0 || f.channels > 32)
        return format("%u channels is out of range [1, 32]", unsigned{f.channels});
    if (f.sample_rate < 1000 || f.sample_rate > 384000)
        return format("sample rate %u Hz is out of range [1000, 384000]", unsigned{f.sample_rate});
    bool bits_ok = f.tag == format_pcm ? (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32)
                                       : (f.bits == 32 || f.bits == 64);
    if (!bits_ok)
        return format("%u bits per sample is not supported for this format", unsigned{f.bits});
    // With channels and bits already checked, a match means block_align is not zero, so it can
    // divide the data size, and every channel's sample lies inside its frame.
    if (f.block_align != f.channels * (f.bits / 8))
        return format("block size %u does not match %u channels of %u bits", unsigned{f.block_align},
                      unsigned{f.channels}, unsigned{f.bits});
    return std::nullopt;
}

} // namespace

Result<ClipHandle> decode_wav(std::span<const std::byte> bytes, std::string name, std::string_view where)
{
    auto fail = [&](std::string path, std::string message) -> Result<ClipHandle> {
        return Error{std::string(where), std::move(path), std::move(message)};
    };

    if (bytes.size() < 12 || !tag_is(bytes, 0, "RIFF") || !tag_is(bytes, 8, "WAVE"))
        return fail("", "not a RIFF/WAVE file");

    std::optional<Format> fmt;
    std::span<const std::byte> data;
    bool have_data = false;
    std::size_t at = 12;
    // The condition guarantees a full 8-byte chunk header, so the name and size can be read. Fewer
    // than 8 leftover bytes are ignored.
    while (at + 8 <= bytes.size())
    {
        std::string id = chunk_name(bytes, at);
        std::size_t size = u32(bytes, at + 4);
        std::size_t body = at + 8;
        // Compares with what remains instead of adding size to body, so a huge declared size
        // cannot overflow the sum.
        if (size > bytes.size() - body)
        {
            // Trailing metadata cut short does not spoil a sound that is already complete.
            if (fmt && have_data)
                break;
            return fail(id,
                        format("chunk declares %zu bytes but only %zu remain in the file", size, bytes.size() - body));
        }
        if (id == "fmt ")
        {
            if (size < 16)
                return fail(id, format("chunk is %zu bytes, at least 16 are needed", size));
            Format f;
            f.tag = u16(bytes, body);
            f.channels = u16(bytes, body + 2);
            f.sample_rate = u32(bytes, body + 4);
            f.block_align = u16(bytes, body + 12);
            f.bits = u16(bytes, body + 14);
            if (f.tag == format_extensible)
            {
                if (size < 40)
                    return fail(id, "extensible format chunk is shorter than 40 bytes");
                // The extensible chunk carries a longer identifier at offset 24 whose first two
                // bytes are the plain format tag.
                f.tag = u16(bytes, body + 24);
            }
            if (auto problem = check_format(f))
                return fail(id, *problem);
            fmt = f;
        }
        else if (id == "data" && !have_data)
        {
            data = bytes.subspan(body, size);
            have_data = true;
        }
        // Chunks are padded to an even length that the size leaves out: a body of 5 bytes is
        // followed by one pad byte, so the next header starts 6 bytes after the body.
        at = body + size + (size & 1);
    }
    if (!fmt)
        return fail("", "no 'fmt ' chunk");
    if (!have_data)
        return fail("", "no 'data' chunk");

    // Whole frames only: 10 bytes with a block size of 4 give 2 frames, and the last 2 bytes are
    // dropped.
    const std::size_t frames = data.size() / fmt->block_align;
    if (frames == 0)
        return fail("data", "holds no samples");
    const std::size_t width = fmt->bits / 8;
    std::vector<float> samples(frames);
    // Channels are averaged, not just summed, so full-scale input stays within range: 1.0 and 0.5
    // mix to 0.75.
    const float scale = 1.0f / static_cast<float>(fmt->channels);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const std::byte* frame = data.data() + i * fmt->block_align;
        float sum = 0;
        for (std::size_t c = 0; c < fmt->channels; ++c)
            sum += decode_sample(frame + c * width, *fmt);
        samples[i] = sum * scale;
    }
    return make_clip(std::move(name), std::move(samples), static_cast<int>(fmt->sample_rate));
}

Result<ClipHandle> load_wav(const std::string& path)
{
    auto fail = [&](std::string message) -> Result<ClipHandle> {
        return Error{path, "", std::move(message)};
    };
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return fail(std::filesystem::exists(path, ec) ? "is not a regular file" : "no such file");
    auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return fail("cannot read its size: " + ec.message());
    if (size > max_file_bytes)
        return fail(format("is %ju bytes, more than the %zu a sound may have", static_cast<std::uintmax_t>(size),
                           max_file_bytes));
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return fail(std::string("cannot open: ") + std::strerror(errno));
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Catches a file that yields fewer bytes than its size promised, so the zeroed rest of the
    // buffer is never decoded as sound.
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
        return fail("could not be read to its end");
    // The clip is named after the file without folder or extension, so "sounds/door.wav" becomes
    // "door", while errors carry the full path.
    return decode_wav(bytes, std::filesystem::path(path).stem().string(), path);
}

} // namespace platform
