// The procedural icon atlas: each icon is a signed distance shape in a unit cell, rasterised with soft edges.
#include "platform/host/icons.h"

#include <array>
#include <initializer_list>

namespace platform
{

namespace
{

using P = Vec2;

// Builds a texture of tintable white silhouettes and answers lookups by name and id. Small
// distance functions, negative inside a shape and positive outside, are joined with min and max
// into one function per entry of the shapes table. The IconAtlas constructor walks that table
// once, samples every function over its own grid cell and records the names. find turns a name
// into an id, which is the table index plus one, and uv turns the id back into the cell's place,
// so the constructor and uv must agree on the grid and its margin.
float dot2(P a, P b) { return a.x * b.x + a.y * b.y; }
float len(P a) { return std::sqrt(dot2(a, a)); }

// Turns the sample point clockwise about c, which makes a shape measured from the result appear
// turned counter-clockwise by angle (y points up). With an angle of a quarter turn, a point
// straight above c is read as one to its right.
P rotated(P p, P c, float angle)
{
    float s = std::sin(angle), co = std::cos(angle);
    P d = p - c;
    return {c.x + d.x * co + d.y * s, c.y - d.x * s + d.y * co};
}

float circle(P p, P c, float r) { return len(p - c) - r; }
float ring(P p, P c, float r, float half_thickness) { return std::abs(len(p - c) - r) - half_thickness; }

float box(P p, P c, P half, float radius = 0, float angle = 0)
{
    P q = rotated(p, c, angle) - c;
    P d{std::abs(q.x) - half.x + radius, std::abs(q.y) - half.y + radius};
    P outside{std::max(d.x, 0.0f), std::max(d.y, 0.0f)};
    // The first term measures points beyond the core; the min term is the negative depth for
    // points within it, where outside is zero.
    return len(outside) + std::min(std::max(d.x, d.y), 0.0f) - radius;
}

float segment(P p, P a, P b, float r)
{
    P pa = p - a, ba = b - a;
    // The clamp keeps the nearest point between the ends, which rounds the caps. a and b must
    // differ, or this divides zero by zero.
    float h = std::clamp(dot2(pa, ba) / dot2(ba, ba), 0.0f, 1.0f);
    return len(pa - ba * h) - r;
}

// Distance to the nearest edge, with the sign from an even-odd crossing count, so corners may run
// in either order and the outline may be concave. The list must not be empty, and neighbouring
// corners must differ because an edge's squared length is a divisor.
float polygon(P p, std::initializer_list<P> pts)
{
    const P* v = pts.begin();
    std::size_t n = pts.size();
    float d = dot2(p - v[0], p - v[0]);
    float s = 1;
    for (std::size_t i = 0, j = n - 1; i < n; j = i, ++i)
    {
        P e = v[j] - v[i], w = p - v[i];
        P b = w - e * std::clamp(dot2(w, e) / dot2(e, e), 0.0f, 1.0f);
        d = std::min(d, dot2(b, b));
        // Testing one end with >= and the other with < counts a corner shared by two edges once.
        // The sign flips when all three tests agree, which covers both upward and downward edges.
        bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
            s = -s;
    }
    // d holds squared distances through the loop, so a single root at the end is enough.
    return s * std::sqrt(d);
}

// Nearest shape wins; an empty list yields the huge starting value, which reads as far outside.
float unite(std::initializer_list<float> ds)
{
    float d = 1e9f;
    for (float x : ds)
        d = std::min(d, x);
    return d;
}
// Keeps the part of a that lies outside b: negating b swaps its inside and outside, and max
// intersects the two.
float cut(float a, float b) { return std::max(a, -b); }
// A rim with a gap and a raised centre, so a plain silhouette reads as a badge.
float embossed(float d) { return std::min(std::max(d, -(d + 0.07f)), d + 0.12f); }

float star(P p)
{
    constexpr float pi = 3.14159265f;
    std::array<P, 10> v;
    for (int i = 0; i < 10; ++i)
    {
        // Starts at the top and steps 36 degrees; even corners are the tips and odd ones the
        // notches, so the first lies at (0.5, 0.92).
        float a = pi * 0.5f + float(i) * pi / 5.0f;
        float r = i % 2 ? 0.18f : 0.44f;
        v[std::size_t(i)] = {0.5f + r * std::cos(a), 0.48f + r * std::sin(a)};
    }
    // Spelled out because polygon takes an initializer_list, which cannot be made from an array.
    return polygon(p, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]});
}

float gear(P p)
{
    float d = circle(p, {0.5f, 0.5f}, 0.29f);
    // Four bars through the centre, 45 degrees apart, stick out at both ends and so make eight
    // teeth. The outer circle below trims their tips to an arc.
    for (int i = 0; i < 4; ++i)
        d = std::min(d, box(p, {0.5f, 0.5f}, {0.09f, 0.42f}, 0.02f, float(i) * 3.14159265f / 4.0f));
    return cut(std::max(d, circle(p, {0.5f, 0.5f}, 0.42f)), circle(p, {0.5f, 0.5f}, 0.12f));
}

float plus_shape(P p)
{
    return unite({box(p, {0.5f, 0.5f}, {0.36f, 0.1f}, 0.03f), box(p, {0.5f, 0.5f}, {0.1f, 0.36f}, 0.03f)});
}

struct IconShape
{
    const char* name;
    float (*shape)(P);
};

// Order matters: an entry's index fixes both its id and its cell, so inserting one in the middle
// renumbers those after it. Lambdas here must capture nothing to convert to the plain function
// pointer. Coordinates run from 0 to 1 with y up.
const IconShape shapes[] = {
    {"circle",
     [](P p) {
         return ring(p, {0.5f, 0.5f}, 0.42f, 0.05f);
     }},
    {"dot",
     [](P p) {
         return circle(p, {0.5f, 0.5f}, 0.4f);
     }},
    {"coin",
     [](P p)
     {
         float disc = cut(circle(p, {0.5f, 0.5f}, 0.42f), ring(p, {0.5f, 0.5f}, 0.32f, 0.03f));
         return cut(disc, box(p, {0.5f, 0.5f}, {0.05f, 0.16f}, 0.02f));
     }},
    {"heart",
     [](P p)
     {
         return unite({circle(p, {0.34f, 0.62f}, 0.2f), circle(p, {0.66f, 0.62f}, 0.2f),
                       polygon(p, {{0.15f, 0.56f}, {0.5f, 0.12f}, {0.85f, 0.56f}, {0.5f, 0.64f}})});
     }},
    {"shield",
     [](P p)
     {
         // With embossed, depths 0 to 0.07 form the rim, 0.07 to 0.12 the gap, and anything deeper
         // the centre. At d = -0.1 the result is 0.02, which is outside.
         return embossed(
             polygon(p, {{0.5f, 0.92f}, {0.16f, 0.8f}, {0.18f, 0.46f}, {0.5f, 0.08f}, {0.82f, 0.46f}, {0.84f, 0.8f}}));
     }},
    {"pistol",
     [](P p)
     {
         float slide = box(p, {0.52f, 0.66f}, {0.36f, 0.09f}, 0.02f);
         // The negative angle turns the grip clockwise, so its foot swings left, away from the
         // muzzle.
         float grip = box(p, {0.3f, 0.42f}, {0.085f, 0.2f}, 0.03f, -0.3f);
         float guard = cut(ring(p, {0.48f, 0.5f}, 0.08f, 0.025f), box(p, {0.48f, 0.66f}, {0.2f, 0.09f}));
         return unite({slide, grip, guard});
     }},
    {"machine_gun",
     [](P p)
     {
         return unite({box(p, {0.66f, 0.6f}, {0.3f, 0.035f}), box(p, {0.46f, 0.58f}, {0.2f, 0.1f}, 0.02f),
                       box(p, {0.52f, 0.38f}, {0.05f, 0.14f}, 0.01f, 0.25f),
                       box(p, {0.35f, 0.41f}, {0.04f, 0.1f}, 0.01f, -0.35f),
                       polygon(p, {{0.06f, 0.67f}, {0.28f, 0.66f}, {0.28f, 0.5f}, {0.06f, 0.44f}})});
     }},
    {"shotgun",
     [](P p)
     {
         return unite({box(p, {0.6f, 0.63f}, {0.36f, 0.03f}), box(p, {0.6f, 0.56f}, {0.36f, 0.03f}),
                       box(p, {0.66f, 0.49f}, {0.12f, 0.045f}, 0.02f), box(p, {0.3f, 0.58f}, {0.06f, 0.07f}),
                       polygon(p, {{0.04f, 0.64f}, {0.3f, 0.64f}, {0.3f, 0.52f}, {0.04f, 0.38f}})});
     }},
    {"bazooka",
     [](P p)
     {
         return unite({box(p, {0.5f, 0.58f}, {0.42f, 0.09f}, 0.03f), box(p, {0.9f, 0.58f}, {0.05f, 0.13f}, 0.02f),
                       box(p, {0.12f, 0.58f}, {0.05f, 0.12f}, 0.02f), box(p, {0.42f, 0.39f}, {0.04f, 0.12f}),
                       box(p, {0.6f, 0.4f}, {0.035f, 0.1f}), box(p, {0.34f, 0.72f}, {0.06f, 0.05f}, 0.01f)});
     }},
    {"rocket",
     [](P p)
     {
         float body = unite({box(p, {0.5f, 0.46f}, {0.1f, 0.24f}, 0.02f), circle(p, {0.5f, 0.7f}, 0.1f),
                             polygon(p, {{0.5f, 0.92f}, {0.4f, 0.72f}, {0.6f, 0.72f}})});
         return unite({body, polygon(p, {{0.4f, 0.36f}, {0.26f, 0.14f}, {0.4f, 0.22f}}),
                       polygon(p, {{0.6f, 0.36f}, {0.74f, 0.14f}, {0.6f, 0.22f}})});
     }},
    {"bullets",
     [](P p)
     {
         float d = 1e9f;
         for (float x : {0.28f, 0.5f, 0.72f})
             d = std::min(d, unite({box(p, {x, 0.38f}, {0.075f, 0.2f}, 0.01f), circle(p, {x, 0.58f}, 0.075f),
                                    box(p, {x, 0.17f}, {0.085f, 0.03f})}));
         return d;
     }},
    {"skull",
     [](P p)
     {
         float head = unite({circle(p, {0.5f, 0.58f}, 0.3f), box(p, {0.5f, 0.3f}, {0.17f, 0.13f}, 0.04f)});
         float holes = unite({circle(p, {0.38f, 0.58f}, 0.08f), circle(p, {0.62f, 0.58f}, 0.08f),
                              polygon(p, {{0.5f, 0.5f}, {0.45f, 0.4f}, {0.55f, 0.4f}}),
                              box(p, {0.44f, 0.22f}, {0.015f, 0.06f}), box(p, {0.56f, 0.22f}, {0.015f, 0.06f})});
         return cut(head, holes);
     }},
    {"plus", plus_shape},
    {"cross",
     [](P p) {
         return plus_shape(rotated(p, {0.5f, 0.5f}, 0.785398f));
     }},
    {"check",
     [](P p)
     {
         return unite(
             {segment(p, {0.2f, 0.52f}, {0.42f, 0.28f}, 0.075f), segment(p, {0.42f, 0.28f}, {0.82f, 0.74f}, 0.075f)});
     }},
    {"arrow_left",
     [](P p) {
         return unite(
             {polygon(p, {{0.14f, 0.5f}, {0.52f, 0.86f}, {0.52f, 0.14f}}), box(p, {0.66f, 0.5f}, {0.2f, 0.1f})});
     }},
    {"arrow_right",
     [](P p) {
         return unite(
             {polygon(p, {{0.86f, 0.5f}, {0.48f, 0.14f}, {0.48f, 0.86f}}), box(p, {0.34f, 0.5f}, {0.2f, 0.1f})});
     }},
    {"arrow_up",
     [](P p) {
         return unite(
             {polygon(p, {{0.5f, 0.86f}, {0.14f, 0.48f}, {0.86f, 0.48f}}), box(p, {0.5f, 0.34f}, {0.1f, 0.2f})});
     }},
    {"arrow_down",
     [](P p) {
         return unite(
             {polygon(p, {{0.5f, 0.14f}, {0.86f, 0.52f}, {0.14f, 0.52f}}), box(p, {0.5f, 0.66f}, {0.1f, 0.2f})});
     }},
    {"lock",
     [](P p)
     {
         // The term 0.55 - p.y keeps only what is above y = 0.55. The body's top is at 0.56, so
         // the two overlap slightly and leave no seam.
         float shackle = std::max(ring(p, {0.5f, 0.6f}, 0.17f, 0.055f), 0.55f - p.y);
         float body = box(p, {0.5f, 0.34f}, {0.28f, 0.22f}, 0.05f);
         float hole = unite({circle(p, {0.5f, 0.38f}, 0.06f), box(p, {0.5f, 0.28f}, {0.025f, 0.07f})});
         return unite({shackle, cut(body, hole)});
     }},
    {"star", star},
    {"play",
     [](P p) {
         return polygon(p, {{0.3f, 0.14f}, {0.86f, 0.5f}, {0.3f, 0.86f}});
     }},
    {"gear", gear},
    {"person",
     [](P p) {
         return unite({circle(p, {0.5f, 0.7f}, 0.17f), std::max(circle(p, {0.5f, 0.14f}, 0.36f), 0.08f - p.y)});
     }},
    {"chat",
     [](P p)
     {
         return unite(
             {box(p, {0.5f, 0.58f}, {0.38f, 0.26f}, 0.1f), polygon(p, {{0.26f, 0.4f}, {0.46f, 0.4f}, {0.22f, 0.14f}})});
     }},
    {"crosshair",
     [](P p)
     {
         return unite({ring(p, {0.5f, 0.5f}, 0.28f, 0.035f), box(p, {0.5f, 0.86f}, {0.03f, 0.1f}),
                       box(p, {0.5f, 0.14f}, {0.03f, 0.1f}), box(p, {0.14f, 0.5f}, {0.1f, 0.03f}),
                       box(p, {0.86f, 0.5f}, {0.1f, 0.03f}), circle(p, {0.5f, 0.5f}, 0.04f)});
     }},
    {"video",
     [](P p)
     {
         return unite({box(p, {0.4f, 0.5f}, {0.28f, 0.22f}, 0.05f),
                       polygon(p, {{0.66f, 0.5f}, {0.92f, 0.74f}, {0.92f, 0.26f}})});
     }},
    {"square",
     [](P p) {
         return box(p, {0.5f, 0.5f}, {0.4f, 0.4f}, 0.08f);
     }},
};

} // namespace

IconAtlas::IconAtlas(int cell)
{
    cell_ = std::clamp(cell, 16, 256);
    int count = int(std::size(shapes));
    columns_ = 8;
    // Rounds up so a partly filled last row still gets space: 28 icons in 8 columns need 4 rows,
    // or 512 by 256 pixels at a cell of 64.
    int rows = (count + columns_ - 1) / columns_;
    width_ = columns_ * cell_;
    height_ = rows * cell_;
    // Zero is fully transparent, and the margins keep this value because the loops below never
    // write them.
    pixels_.assign(std::size_t(width_) * std::size_t(height_) * 4, 0);
    // A pixel's margin around each icon keeps neighbours from bleeding in under linear filtering.
    float inner = float(cell_ - 2);
    for (int i = 0; i < count; ++i)
    {
        names_.emplace_back(shapes[i].name);
        // The added 1 skips the margin: with a cell of 64, icon index 9 is in column 1, row 1 and
        // starts at (65, 65).
        int ox = (i % columns_) * cell_ + 1, oy = (i / columns_) * cell_ + 1;
        for (int y = 0; y < cell_ - 2; ++y)
            for (int x = 0; x < cell_ - 2; ++x)
            {
                // Samples at pixel centres and flips y, since rows are stored top first while
                // shapes have y up.
                P p{(float(x) + 0.5f) / inner, 1.0f - (float(y) + 0.5f) / inner};
                // Multiplying by inner turns the distance into pixels, giving an edge ramp one
                // pixel wide at any cell size. A centre on the outline gets 0.5, and one a quarter
                // pixel inside gets 0.75, stored as 191.
                float coverage = std::clamp(0.5f - shapes[i].shape(p) * inner, 0.0f, 1.0f);
                auto v = std::uint8_t(std::lround(coverage * 255.0f));
                std::size_t at = (std::size_t(oy + y) * std::size_t(width_) + std::size_t(ox + x)) * 4;
                // Premultiplied white makes all four channels equal to the coverage.
                pixels_[at] = pixels_[at + 1] = pixels_[at + 2] = pixels_[at + 3] = v;
            }
    }
}

IconId IconAtlas::find(std::string_view name) const
{
    // Exact, case-sensitive match; the added 1 keeps 0 free for none, so "coin" at index 2 has id
    // 3.
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name)
            return {std::uint16_t(i + 1)};
    return {};
}

IconUv IconAtlas::uv(IconId id) const
{
    if (!id.valid() || id.value > names_.size())
        return {{0, 0}, {1, 1}};
    int i = id.value - 1;
    // Leaves out the margin, as the constructor did when drawing. For id 3 at a cell of 64, x0 is
    // 129 and the right edge 191, out of a width of 512.
    float x0 = float((i % columns_) * cell_ + 1), y0 = float((i / columns_) * cell_ + 1);
    float side = float(cell_ - 2);
    return {{x0 / float(width_), y0 / float(height_)}, {(x0 + side) / float(width_), (y0 + side) / float(height_)}};
}

} // namespace platform
