// Font loading, the signed-distance glyph atlas and UTF-8 text layout over stb_truetype.
#include "platform/host/text.h"

#include <stb_truetype.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <unordered_map>

namespace platform
{

// Decodes UTF-8, loads a TrueType font, renders glyphs as signed-distance bitmaps into one atlas
// and turns strings into positioned quads. Loading checks the bytes, sets the scales, sizes the
// atlas and fills it with printable ASCII. Layout then decodes a character at a time, fetches or
// creates its glyph, breaks lines, and aligns them at the end. The glyph map and atlas belong to
// the font, so layout and measure can add to them, and the atlas version rises with each bitmap
// stored.
char32_t next_codepoint(std::string_view s, std::size_t& pos)
{
    constexpr char32_t bad = 0xFFFD;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    // Read without a bounds check, so pos must be below s.size() on entry.
    unsigned char b0 = byte(pos);
    if (b0 < 0x80)
    {
        ++pos;
        return b0;
    }
    int extra = 0;
    // min is the smallest value that needs this many bytes. E2 82 AC starts with cp 2, goes
    // through 130 and ends at 0x20AC, above its min of 0x800; C0 80 gives 0, below 0x80, and is
    // refused.
    char32_t cp = 0, min = 0;
    if ((b0 & 0xE0) == 0xC0)
        extra = 1, cp = b0 & 0x1F, min = 0x80;
    else if ((b0 & 0xF0) == 0xE0)
        extra = 2, cp = b0 & 0x0F, min = 0x800;
    else if ((b0 & 0xF8) == 0xF0)
        extra = 3, cp = b0 & 0x07, min = 0x10000;
    else
    {
        ++pos;
        return bad;
    }
    // pos + extra is the index of the last byte needed. Errors step over one byte only, so
    // decoding picks up again at the next valid lead byte; a text ending in E2 82 yields two
    // replacement characters.
    if (pos + std::size_t(extra) >= s.size())
    {
        ++pos;
        return bad;
    }
    for (int i = 1; i <= extra; ++i)
    {
        unsigned char b = byte(pos + std::size_t(i));
        if ((b & 0xC0) != 0x80)
        {
            ++pos;
            return bad;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    {
        ++pos;
        return bad;
    }
    pos += std::size_t(extra) + 1;
    return cp;
}

std::size_t codepoint_count(std::string_view utf8)
{
    // Counts what the decoder yields, so a malformed byte counts as one character and so do line
    // breaks.
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++n)
        (void)next_codepoint(utf8, pos);
    return n;
}

namespace
{

constexpr int sdf_padding = 5;
constexpr unsigned char sdf_on_edge = 128;

// The index and advance come from the font, the advance in unscaled font units; sizes and offsets
// are atlas pixels at the base size. Without a bitmap (a space, or a full atlas) the advance still
// moves the pen.
struct Glyph
{
    int index = 0;
    int advance = 0;
    bool has_bitmap = false;
    int atlas_x = 0, atlas_y = 0, w = 0, h = 0;
    int xoff = 0, yoff = 0;
};

std::uint32_t read_u32(const std::vector<std::uint8_t>& b, std::size_t at)
{
    // Big-endian, as TrueType stores it. The caller must have checked that at + 3 is inside the
    // buffer.
    return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// stb_truetype trusts the table directory; check that every table it may read lies inside the file.
bool table_directory_fits(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    // A 12-byte header comes before 16 bytes per table, so ten tables at offset 0 need 172 bytes.
    // Both sizes are checked before the entries are read.
    if (bytes.size() < offset + 12)
        return false;
    std::size_t tables = std::size_t(bytes[offset + 4]) << 8 | bytes[offset + 5];
    if (tables == 0 || bytes.size() < offset + 12 + 16 * tables)
        return false;
    for (std::size_t i = 0; i < tables; ++i)
    {
        std::size_t entry = offset + 12 + 16 * i;
        // Held in 64 bits so that the sum of two 32-bit values cannot wrap round and pass the
        // test.
        std::uint64_t start = read_u32(bytes, entry + 8), length = read_u32(bytes, entry + 12);
        if (start + length > bytes.size())
            return false;
    }
    return true;
}

} // namespace

struct Font::Impl
{
    std::string name;
    // info points into this buffer, so it must not be resized or replaced once the font is
    // initialised.
    std::vector<std::uint8_t> bytes;
    stbtt_fontinfo info{};
    float base_size = 32;
    float base_scale = 1;
    int ascent = 0, descent = 0, line_gap = 0;
    std::unordered_map<char32_t, Glyph> glyphs;
    GlyphAtlas atlas;
    // The packing cursor: the next free corner and the tallest glyph on the current row. Starting
    // at 1 keeps a free pixel along the atlas border.
    int shelf_x = 1, shelf_y = 1, shelf_h = 0;
    std::size_t dropped = 0;
    TextLayout scratch;

    float em_scale(float size) const { return stbtt_ScaleForMappingEmToPixels(&info, size); }

    const Glyph& glyph(char32_t cp)
    {
        // Keyed by code point, not glyph index, so two characters that share a glyph each take
        // atlas space.
        auto it = glyphs.find(cp);
        if (it != glyphs.end())
            return it->second;
        Glyph g;
        g.index = stbtt_FindGlyphIndex(&info, int(cp));
        int lsb = 0;
        stbtt_GetGlyphHMetrics(&info, g.index, &g.advance, &lsb);
        int w = 0, h = 0, xoff = 0, yoff = 0;
        unsigned char* sdf = stbtt_GetGlyphSDF(&info, base_scale, g.index, sdf_padding, sdf_on_edge,
                                               float(sdf_on_edge) / sdf_padding, &w, &h, &xoff, &yoff);
        if (sdf)
        {
            if (place(w, h, g))
            {
                // Copied row by row because the bitmap is w bytes wide while the atlas rows are
                // atlas.width apart.
                for (int row = 0; row < h; ++row)
                    std::memcpy(
                        &atlas.pixels[std::size_t(g.atlas_y + row) * std::size_t(atlas.width) + std::size_t(g.atlas_x)],
                        sdf + std::size_t(row) * std::size_t(w), std::size_t(w));
                g.has_bitmap = true;
                g.xoff = xoff;
                g.yoff = yoff;
                ++atlas.version;
            }
            else
            {
                // Counted once per code point: the glyph is cached below without a bitmap and is
                // not tried again.
                ++dropped;
            }
            stbtt_FreeSDF(sdf, nullptr);
        }
        return glyphs.emplace(cp, g).first->second;
    }

    // Shelf packing: glyphs of one size differ little in height, so rows waste little.
    bool place(int w, int h, Glyph& g)
    {
        // Opens a new row when the glyph and its one-pixel gap do not fit: in an atlas 64 wide, x
        // 40 and w 30 need 71.
        if (shelf_x + w + 1 > atlas.width)
        {
            shelf_y += shelf_h + 1;
            shelf_x = 1;
            shelf_h = 0;
        }
        if (shelf_y + h + 1 > atlas.height || w + 2 > atlas.width)
            return false;
        g.atlas_x = shelf_x;
        g.atlas_y = shelf_y;
        g.w = w;
        g.h = h;
        shelf_x += w + 1;
        shelf_h = std::max(shelf_h, h);
        return true;
    }
};

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;

Result<std::unique_ptr<Font>> Font::load(const FontDef& def)
{
    std::ifstream in(def.path, std::ios::binary);
    if (!in)
    {
        int err = errno;
        // Opening a stream need not set errno, so zero falls back to ENOENT instead of a message
        // about success.
        return Error{def.path, "", std::string("cannot open font file: ") + std::strerror(err ? err : ENOENT)};
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return Error{def.path, "", "cannot read font file"};
    return from_bytes(std::move(bytes), def.path, def);
}

Result<std::unique_ptr<Font>> Font::from_bytes(std::vector<std::uint8_t> bytes, std::string name, const FontDef& def)
{
    auto impl = std::make_unique<Impl>();
    impl->name = std::move(name);
    // The bytes move into their final home before stb_truetype sees them; handing over the Impl
    // pointer later leaves their address unchanged.
    impl->bytes = std::move(bytes);
    if (impl->bytes.size() < 12)
        return Error{impl->name, "", "not a TrueType font (file too short)"};
    int offset = stbtt_GetFontOffsetForIndex(impl->bytes.data(), 0);
    // The order matters: the directory is checked at the offset just found, and only then does
    // stb_truetype follow its entries.
    if (offset < 0 || !table_directory_fits(impl->bytes, std::size_t(offset)) ||
        !stbtt_InitFont(&impl->info, impl->bytes.data(), offset))
        return Error{impl->name, "", "not a TrueType font (bad table directory)"};
    // Finiteness is tested first because clamp would let a NaN through.
    impl->base_size = std::clamp(std::isfinite(def.base_size) ? def.base_size : 32.0f, 8.0f, 128.0f);
    impl->base_scale = impl->em_scale(impl->base_size);
    stbtt_GetFontVMetrics(&impl->info, &impl->ascent, &impl->descent, &impl->line_gap);
    // Descent is normally negative, so ascent 1900 and descent -500 give a height of 2400 units.
    if (impl->ascent - impl->descent <= 0)
        return Error{impl->name, "", "not a usable font (no vertical metrics)"};
    int side = std::clamp(def.atlas_size, 64, 8192);
    impl->atlas.width = side;
    impl->atlas.height = side;
    impl->atlas.pixels.assign(std::size_t(side) * std::size_t(side), 0);
    impl->atlas.pixel_distance_scale = float(sdf_on_edge) / sdf_padding;
    for (char32_t c = 32; c < 127; ++c)
        (void)impl->glyph(c);
    return std::unique_ptr<Font>(new Font(std::move(impl)));
}

float Font::line_height(float size) const
{
    return float(impl_->ascent - impl_->descent + impl_->line_gap) * impl_->em_scale(size);
}

float Font::ascent(float size) const { return float(impl_->ascent) * impl_->em_scale(size); }

bool Font::has_glyph(char32_t c) const { return stbtt_FindGlyphIndex(&impl_->info, int(c)) != 0; }

const GlyphAtlas& Font::atlas() const { return impl_->atlas; }
std::size_t Font::dropped_glyphs() const { return impl_->dropped; }
const std::string& Font::name() const { return impl_->name; }

// Works in two passes: the first places quads from x = 0 and cuts lines, the second knows the
// widest line and so can align them and set baselines. Each line owns a contiguous run of quads.
void Font::layout(std::string_view utf8, const TextStyle& style, TextLayout& out)
{
    Impl& f = *impl_;
    out.glyphs.clear();
    out.lines.clear();
    float size = std::isfinite(style.size) ? std::max(style.size, 0.0f) : 0.0f;
    float max_width = std::isfinite(style.max_width) ? std::max(style.max_width, 0.0f) : 0.0f;
    float spacing = std::isfinite(style.line_spacing) ? std::max(style.line_spacing, 0.0f) : 1.0f;
    float scale = f.em_scale(size);
    // Turns base-size pixels into requested ones: size 16 on a base of 32 gives 0.5.
    float k = size / f.base_size;
    out.line_height = line_height(size) * spacing;
    // The distance in output pixels that the full 0 to 255 range spans; at k 0.5 that is 255 /
    // 25.6 * 0.5, about 4.98.
    out.distance_scale = 255.0f / f.atlas.pixel_distance_scale * k;
    bool wrap = style.wrap && max_width > 0;

    std::uint32_t line_first = 0;
    // pen counts trailing spaces, content stops after the last other character, so line widths
    // leave trailing spaces out.
    float pen = 0, content = 0;
    std::uint32_t break_glyph = 0;
    float break_pen = 0, break_content = 0;
    bool has_break = false;
    int prev = -1;

    auto finish = [&](std::uint32_t end, float width)
    {
        out.lines.push_back({line_first, end - line_first, width, 0});
        line_first = end;
    };

    for (std::size_t pos = 0; pos < utf8.size();)
    {
        char32_t cp = next_codepoint(utf8, pos);
        if (cp == '\r')
            continue;
        if (cp == '\n')
        {
            finish(std::uint32_t(out.glyphs.size()), content);
            pen = content = 0;
            has_break = false;
            prev = -1;
            continue;
        }
        if (cp == '\t')
            cp = ' ';
        const Glyph& g = f.glyph(cp);
        float x = pen + (prev >= 0 ? float(stbtt_GetGlyphKernAdvance(&f.info, prev, g.index)) * scale : 0.0f);
        float advance = float(g.advance) * scale;
        bool line_has_content = content > 0 || out.glyphs.size() > line_first;
        // Spaces never start a new line, and a character wider than the box stays on an empty line
        // instead of leaving a blank one. The small margin absorbs rounding.
        if (wrap && cp != ' ' && x + advance > max_width + 1e-3f && line_has_content)
        {
            if (has_break)
            {
                // Moves the unfinished word down. With max_width 100, break_pen 60, pen 90 and an
                // advance of 15, its quads shift left by 60 and x becomes 30.
                for (std::size_t i = break_glyph; i < out.glyphs.size(); ++i)
                {
                    out.glyphs[i].rect.x -= break_pen;
                    // Plus one because the line being closed is pushed only by the finish call
                    // below.
                    out.glyphs[i].line = std::uint32_t(out.lines.size() + 1);
                }
                finish(break_glyph, break_content);
                pen -= break_pen;
                x -= break_pen;
                content = std::max(content - break_pen, 0.0f);
            }
            else
            {
                // No space to break at, so the word is cut before this character, which starts at
                // 0 without kerning.
                finish(std::uint32_t(out.glyphs.size()), content);
                pen = content = 0;
                x = 0;
            }
            has_break = false;
        }
        if (g.has_bitmap)
        {
            GlyphQuad q;
            // stb_truetype measures down from the baseline while y here grows upwards, so the
            // lower edge is negated: yoff -20 and h 25 at k 1 give -5.
            q.rect = {x + float(g.xoff) * k, -float(g.yoff + g.h) * k, float(g.w) * k, float(g.h) * k};
            q.uv0 = {float(g.atlas_x) / float(f.atlas.width), float(g.atlas_y) / float(f.atlas.height)};
            q.uv1 = {float(g.atlas_x + g.w) / float(f.atlas.width), float(g.atlas_y + g.h) / float(f.atlas.height)};
            q.codepoint = cp;
            q.line = std::uint32_t(out.lines.size());
            out.glyphs.push_back(q);
        }
        pen = x + advance;
        if (cp == ' ')
        {
            // Leading spaces give no break point. In a run of spaces break_pen moves on while
            // break_content stays, so the run vanishes at a wrap.
            if (content > 0)
            {
                has_break = true;
                break_glyph = std::uint32_t(out.glyphs.size());
                break_pen = pen;
                break_content = content;
            }
        }
        else
        {
            content = pen;
        }
        prev = g.index;
    }
    // Closes the last line unconditionally, so empty text has one line and a final newline adds an
    // empty one.
    finish(std::uint32_t(out.glyphs.size()), content);

    float widest = 0;
    for (const TextLine& l : out.lines)
        widest = std::max(widest, l.width);
    float box = max_width > 0 ? max_width : widest;
    float ascent_px = ascent(size);
    for (std::size_t i = 0; i < out.lines.size(); ++i)
    {
        TextLine& l = out.lines[i];
        // y = 0 is the top of the text; the first baseline lies one ascent below it.
        l.baseline = -ascent_px - float(i) * out.line_height;
        float offset = style.align == TextAlign::center  ? (box - l.width) * 0.5f
                       : style.align == TextAlign::right ? box - l.width
                                                         : 0.0f;
        for (std::uint32_t g = l.first_glyph; g < l.first_glyph + l.glyph_count; ++g)
        {
            out.glyphs[g].rect.x += offset;
            out.glyphs[g].rect.y += l.baseline;
        }
    }
    out.size = {widest, float(out.lines.size()) * out.line_height};
}

Vec2 Font::measure(std::string_view utf8, float size)
{
    // The scratch layout is overwritten by each call and keeps its storage between them; only the
    // size leaves.
    layout(utf8, {.size = size, .wrap = false}, impl_->scratch);
    return impl_->scratch.size;
}

} // namespace platform
