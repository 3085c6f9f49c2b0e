// Fonts and text layout over stb_truetype: UTF-8 in, positioned glyph quads and a glyph atlas bitmap out.
#pragma once

#include "platform/base.h"
#include "base/math.h"
#include "base/result.h"
#include "platform/draw_types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform
{

/// The font the game draws with unless a setting names another file.
inline constexpr std::string_view default_font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

/// The code point starting at byte `pos` of `utf8`; advances `pos` past it. Malformed or truncated bytes read as
/// U+FFFD and advance by one byte, so any input terminates. Call only while pos < utf8.size().
[[nodiscard]] char32_t next_codepoint(std::string_view utf8, std::size_t& pos);
/// The number of code points in `utf8`, counting malformed bytes as next_codepoint does.
[[nodiscard]] std::size_t codepoint_count(std::string_view utf8);

/// How a piece of text is laid out.
struct TextStyle
{
    /// Em size in pixels.
    float size = 16;
    /// Width in pixels that lines break at (when `wrap`) and align within; 0 aligns within the widest line.
    float max_width = 0;
    bool wrap = true;
    TextAlign align = TextAlign::left;
    /// Multiplies the font's natural line height.
    float line_spacing = 1;
};

/// One visible glyph of a layout.
struct GlyphQuad
{
    /// Pixels relative to the layout's top-left corner, y up (so every glyph lies at y <= 0).
    /// Where the glyph's quad (its distance field, padding included) is drawn.
    Rect rect;
    /// Texture coordinates in the glyph atlas, (0, 0) at the atlas's first byte.
    Vec2 uv0, uv1;
    char32_t codepoint = 0;
    /// Index into TextLayout::lines.
    std::uint32_t line = 0;
};

/// One laid-out line: a run of TextLayout::glyphs.
struct TextLine
{
    std::uint32_t first_glyph = 0;
    std::uint32_t glyph_count = 0;
    /// Advance width of the line without trailing spaces, pixels.
    float width = 0;
    /// Baseline relative to the layout's top, pixels (negative: below it).
    float baseline = 0;
};

/// The result of Font::layout. Reuse one across calls: its vectors keep their capacity.
struct TextLayout
{
    /// Visible glyphs only (no quads for spaces), in text order.
    std::vector<GlyphQuad> glyphs;
    /// At least one line, also for empty text.
    std::vector<TextLine> lines;
    /// Width of the widest line and height of all lines, pixels.
    Vec2 size;
    /// Distance between baselines, pixels.
    float line_height = 0;
    /// Scale from the atlas's distance values to screen pixels for this size (see GlyphAtlas).
    float distance_scale = 1;
};

/// The glyphs rasterised so far, one byte per texel, as signed distance fields: 0.5 (128) is the glyph's outline,
/// larger is inside, and each unit of 1/255 is 1/pixel_distance_scale atlas pixels of distance.
struct GlyphAtlas
{
    /// Pixels.
    int width = 0;
    int height = 0;
    /// Row-major, top row first; width * height bytes.
    std::vector<std::uint8_t> pixels;
    /// Grows whenever glyphs are added; a renderer re-uploads the texture when it changes.
    std::uint64_t version = 0;
    /// Distance-field steps (of 1/255) per atlas pixel of distance.
    float pixel_distance_scale = 1;
};

/// What to load.
struct FontDef
{
    std::string path = std::string(default_font_path);
    /// The em size the distance fields are rasterised at, pixels; text at any size is scaled from it.
    float base_size = 32;
    /// Atlas side in pixels.
    int atlas_size = 1024;
};

/// A TrueType font and the atlas of its glyphs. Glyphs are rasterised on first use, so layout is not const.
class Font
{
public:
    /// Reads and parses the file; the error names the file when it is missing or not a font.
    static Result<std::unique_ptr<Font>> load(const FontDef& def);
    /// Parses font bytes already in memory (kept by the Font); `name` is used in errors.
    static Result<std::unique_ptr<Font>> from_bytes(std::vector<std::uint8_t> bytes, std::string name,
                                                    const FontDef& def = {});
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    /// Lays `utf8` out into `out` (cleared first). Lines break at '\n' and, when wrapping, at the last space that
    /// keeps the line within max_width (or inside a word longer than the whole width).
    void layout(std::string_view utf8, const TextStyle& style, TextLayout& out);
    /// Width and height of `utf8` laid out in one line per '\n', pixels.
    [[nodiscard]] Vec2 measure(std::string_view utf8, float size);
    /// Distance between baselines at `size`, pixels.
    [[nodiscard]] float line_height(float size) const;
    /// Height above the baseline at `size`, pixels.
    [[nodiscard]] float ascent(float size) const;
    /// True when the font has a glyph for `c` (other than the missing-glyph box).
    [[nodiscard]] bool has_glyph(char32_t c) const;

    /// The atlas; valid as long as the Font, its contents growing with each layout that meets new glyphs.
    [[nodiscard]] const GlyphAtlas& atlas() const;
    /// Glyphs that did not fit in the atlas and were left out of layouts.
    [[nodiscard]] std::size_t dropped_glyphs() const;
    /// The file the font came from, or the name given to from_bytes.
    [[nodiscard]] const std::string& name() const;

private:
    struct Impl;
    explicit Font(std::unique_ptr<Impl> impl);

    std::unique_ptr<Impl> impl_;
};

} // namespace platform
