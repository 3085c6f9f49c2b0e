// Text: UTF-8 decoding, font loading errors and layout (widths, line breaks, alignment, one glyph per letter).
#include "platform/host/text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace platform
{
namespace
{

// Shares one font between all tests of the suite, loaded once before the first of them. Its glyph
// atlas is therefore shared state: glyphs drawn by one test are still there for the next, and a
// test that expects a new glyph must use one that no earlier test has laid out.
class FontTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // No path is given, so the suite runs with whatever font load picks by default.
        auto loaded = Font::load({});
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        font_ = std::move(loaded.value());
    }
    // Frees the font when the suite ends instead of leaving it to the destruction of statics at
    // program exit.
    static void TearDownTestSuite() { font_.reset(); }

    static TextLayout lay(std::string_view text, TextStyle style)
    {
        TextLayout out;
        font_->layout(text, style, out);
        return out;
    }

    static std::unique_ptr<Font> font_;
};

std::unique_ptr<Font> FontTest::font_;

TEST(Utf8, DecodesAndReplacesMalformedBytes)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::vector<char32_t> expected;
    };
    // Malformed input gives one U+FFFD for each byte refused, and decoding goes on at the next
    // byte: a three-byte sequence cut after two bytes gives two replacements, and an encoded
    // surrogate gives three. The lone continuation is split into two literals because a hex escape
    // takes in every hex digit after it, and "a" is one.
    const Case cases[] = {
        {"ascii", "Ab", {'A', 'b'}},
        {"two and three bytes", "\xC3\xA9\xE2\x82\xAC", {0xE9, 0x20AC}},
        {"four bytes", "\xF0\x9F\x99\x82", {0x1F642}},
        {"lone continuation",
         "\x80"
         "a",
         {0xFFFD, 'a'}},
        {"truncated at end", "a\xE2\x82", {'a', 0xFFFD, 0xFFFD}},
        {"overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"bad lead byte", "\xFFx", {0xFFFD, 'x'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<char32_t> got;
        // next_codepoint moves pos itself. It must advance by at least one byte even on bad input,
        // or this loop would not end.
        for (std::size_t pos = 0; pos < c.bytes.size();)
            got.push_back(next_codepoint(c.bytes, pos));
        EXPECT_EQ(got, c.expected);
        // The count must treat bad bytes exactly as the decoder does, or the two would disagree
        // about the length of a text.
        EXPECT_EQ(codepoint_count(c.bytes), c.expected.size());
    }
}

TEST(FontLoad, MissingFileIsAnErrorNamingTheFile)
{
    auto r = Font::load({.path = "/no/such/dir/Missing.ttf"});
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().text().find("/no/such/dir/Missing.ttf"), std::string::npos);
    EXPECT_NE(r.error().text().find("font"), std::string::npos);
}

TEST(FontLoad, BytesThatAreNotAFontAreRefused)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    // Both arrays declare more than they hold, so a loader has to compare counts and offsets with
    // the real size before it reads through them.
    std::vector<std::uint8_t> huge_directory = {0, 1, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    std::vector<std::uint8_t> table_past_end = {0,   1,   0, 0, 0, 1, 0, 0, 0, 0,  0, 0, 'h',  'e',
                                                'a', 'd', 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0x10, 0};
    const Case cases[] = {
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '!'}},
        {"directory longer than file", huge_directory},
        {"table past the end", table_past_end},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto r = Font::from_bytes(c.bytes, "bad.ttf");
        // Stops here if a font was accepted, since the next line needs an error to read.
        ASSERT_FALSE(r.ok());
        EXPECT_NE(r.error().text().find("bad.ttf"), std::string::npos);
    }
}

TEST_F(FontTest, WidthGrowsWithText)
{
    float previous = 0;
    // Each string extends the one before, so every added character, the space and digit included,
    // must make the text wider.
    for (std::string_view s : {"W", "Wa", "Wav", "Wave", "Wave 2"})
    {
        Vec2 size = font_->measure(s, 20);
        EXPECT_GT(size.x, previous) << s;
        previous = size.x;
    }
    // Width scales with the font size: twice the size is twice the width, give or take half a
    // unit.
    EXPECT_NEAR(font_->measure("Wave", 40).x, 2 * font_->measure("Wave", 20).x, 0.5f);
    EXPECT_GT(font_->measure("x", 20).y, 20.0f);
}

TEST_F(FontTest, LinesBreakAtTheLastSpaceThatFits)
{
    // Leaves room for the first two words and one unit more, so "gamma" has to go to the second
    // line.
    float width = font_->measure("alpha beta", 20).x + 1;
    TextLayout l = lay("alpha beta gamma", {.size = 20, .max_width = width});
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_LE(l.lines[0].width, width);
    EXPECT_NEAR(l.lines[0].width, font_->measure("alpha beta", 20).x, 0.01f);
    // Spaces make no glyph: "alpha beta" counts 5 + 4 = 9. The space at the break adds no width
    // either, as the line is as wide as the two words measured alone.
    EXPECT_EQ(l.lines[0].glyph_count, 9u);
    EXPECT_EQ(l.lines[1].glyph_count, 5u);
    // The y axis points up, so the next line has the smaller baseline.
    EXPECT_NEAR(l.lines[1].baseline - l.lines[0].baseline, -l.line_height, 1e-3f);
    // The second line starts again at the left edge, one line lower.
    const GlyphQuad& g = l.glyphs[l.lines[1].first_glyph];
    EXPECT_EQ(g.codepoint, U'g');
    EXPECT_EQ(g.line, 1u);
    EXPECT_LT(g.rect.x, 3.0f);
    // The rectangle's y is its bottom edge: the top of the "g" must lie below the bottom of the
    // first letter, so the lines do not overlap.
    EXPECT_LT(g.rect.top(), l.glyphs[0].rect.y);
    for (const GlyphQuad& q : l.glyphs)
        EXPECT_LE(q.rect.right(), width + 2);
}

TEST_F(FontTest, NewlinesAndLongWordsBreakToo)
{
    TextLayout l = lay("one\n\ntwo", {.size = 16});
    // Two newlines in a row make three lines. The empty one in the middle has no glyphs but still
    // takes its full height.
    ASSERT_EQ(l.lines.size(), 3u);
    EXPECT_EQ(l.lines[1].glyph_count, 0u);
    EXPECT_NEAR(l.size.y, 3 * l.line_height, 1e-3f);

    // The word has 16 letters and no space, while the width holds only "abcd", so the break has to
    // fall inside the word. At least four lines are expected, as wider letters may fit fewer to a
    // line.
    float narrow = font_->measure("abcd", 16).x;
    TextLayout word = lay("abcdefghijklmnop", {.size = 16, .max_width = narrow});
    EXPECT_GE(word.lines.size(), 4u);
    std::size_t glyphs = 0;
    for (const TextLine& line : word.lines)
    {
        EXPECT_LE(line.width, narrow + 1e-3f);
        // A line without glyphs would mean that the breaking made no progress.
        EXPECT_GT(line.glyph_count, 0u);
        glyphs += line.glyph_count;
    }
    // No letter may be lost or doubled where the word is cut.
    EXPECT_EQ(glyphs, 16u);

    TextLayout unwrapped = lay("alpha beta gamma", {.size = 16, .max_width = 10, .wrap = false});
    EXPECT_EQ(unwrapped.lines.size(), 1u);
}

TEST_F(FontTest, AccentedLettersAreOneGlyphEach)
{
    TextLayout l = lay("Grüße, café", {.size = 24});
    // Eleven characters less the space give ten glyphs. The accented letters take two bytes each
    // in UTF-8, so counting bytes would give more.
    ASSERT_EQ(l.glyphs.size(), 10u);
    EXPECT_EQ(l.glyphs[2].codepoint, U'ü');
    EXPECT_EQ(l.glyphs[9].codepoint, U'é');
    EXPECT_TRUE(font_->has_glyph(U'ü'));
    EXPECT_TRUE(font_->has_glyph(U'Ж'));
    // Each glyph's atlas cell holds ink: its centre row reaches inside the outline (above 128).
    const GlyphAtlas& atlas = font_->atlas();
    for (const GlyphQuad& g : l.glyphs)
    {
        if (g.codepoint == U',')
            continue;
        // The uv corners are fractions of the atlas, so multiplying by its size gives the pixel
        // cell. The far corner is exclusive. Pixels are one byte each and stored row by row: with
        // a width of 1024, x 5 in row 2 is index 2053.
        int x0 = int(g.uv0.x * float(atlas.width)), x1 = int(g.uv1.x * float(atlas.width));
        int y0 = int(g.uv0.y * float(atlas.height)), y1 = int(g.uv1.y * float(atlas.height));
        std::uint8_t peak = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                peak = std::max(peak, atlas.pixels[std::size_t(y) * std::size_t(atlas.width) + std::size_t(x)]);
        // The cast prints the code point as a number, since a char32_t cannot be written to the
        // stream directly.
        EXPECT_GT(peak, 128) << std::uint32_t(g.codepoint);
    }
}

TEST_F(FontTest, AlignmentShiftsLinesWithinTheWidth)
{
    const float box = 300;
    float text_width = font_->measure("Room", 20).x;
    struct Case
    {
        const char* name;
        TextAlign align;
        float expected_offset;
    };
    const Case cases[] = {
        {"left", TextAlign::left, 0},
        {"center", TextAlign::center, (box - text_width) / 2},
        {"right", TextAlign::right, box - text_width},
    };
    // Offsets are taken from the left-aligned first glyph, so the gap between the pen and the
    // outline cancels out. A text 50 wide in the box of 300 would shift by 125 when centred and by
    // 250 when set right.
    float left_x = lay("Room", {.size = 20, .max_width = box}).glyphs[0].rect.x;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextLayout l = lay("Room", {.size = 20, .max_width = box, .align = c.align});
        EXPECT_NEAR(l.glyphs[0].rect.x - left_x, c.expected_offset, 0.01f);
    }
}

TEST_F(FontTest, NewGlyphsBumpTheAtlasVersionOnce)
{
    // The shared atlas must not hold this letter yet. An earlier test asks has_glyph about it,
    // which therefore must not draw it into the atlas, and laying it out in an earlier test would
    // break the first expectation.
    std::uint64_t before = font_->atlas().version;
    TextLayout l = lay("\u0416\u0416", {.size = 18});
    std::uint64_t after = font_->atlas().version;
    EXPECT_GT(after, before);
    // Another size of the same letter must reuse the atlas entry, so the version stays as it is.
    font_->layout("\u0416", {.size = 30}, l);
    EXPECT_EQ(font_->atlas().version, after);
}

TEST_F(FontTest, EmptyAndOddInputLayOutSafely)
{
    TextLayout empty = lay("", {.size = 16});
    EXPECT_EQ(empty.glyphs.size(), 0u);
    // Empty text still has one line, so code that reads the first line finds one.
    EXPECT_EQ(empty.lines.size(), 1u);
    EXPECT_EQ(empty.size.x, 0.0f);

    // A size that is not a number and a negative width must not spread into the result. The
    // explicit lengths count the raw bytes: three bad ones, a space and two letters make 6.
    TextLayout junk = lay(std::string_view("\xFF\xFE\x80 ok", 6), {.size = std::nanf(""), .max_width = -3});
    EXPECT_TRUE(std::isfinite(junk.size.x) && std::isfinite(junk.size.y));
    TextLayout ok = lay(std::string_view("\xFF ok", 4), {.size = 16});
    EXPECT_EQ(ok.glyphs.back().codepoint, U'k');
}

} // namespace
} // namespace platform
