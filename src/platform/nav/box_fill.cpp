// Solid box columns for the heightfield: Recast rasterises only surfaces, which leaves closed boxes hollow.
#include "box_fill.h"

#include <Recast.h>

#include <algorithm>
#include <cmath>

namespace platform::detail
{

bool fill_box(rcContext& ctx, rcHeightfield& hf, const NavBox& box, int merge_threshold)
{
    const Quat q = normalized(box.rotation);
    const Quat inv = conjugate(q);
    const float h[3] = {std::abs(box.half_extents.x), std::abs(box.half_extents.y), std::abs(box.half_extents.z)};
    Vec3 reach{};
    for (int axis = 0; axis < 3; ++axis)
    {
        Vec3 a{};
        (axis == 0 ? a.x : axis == 1 ? a.y : a.z) = h[axis];
        Vec3 r = rotate(q, a);
        reach += Vec3{std::abs(r.x), std::abs(r.y), std::abs(r.z)};
    }
    const float cs = hf.cs;
    const float ch = hf.ch;
    // Clamped before the cast: a box far larger than the level must not overflow an int.
    auto first_cell = [&](float v, float origin, int size) {
        return static_cast<int>(std::clamp(std::floor((v - origin) / cs), 0.0f, float(size - 1)));
    };
    const int x0 = first_cell(box.centre.x - reach.x, hf.bmin[0], hf.width);
    const int x1 = first_cell(box.centre.x + reach.x, hf.bmin[0], hf.width);
    const int z0 = first_cell(box.centre.z - reach.z, hf.bmin[2], hf.height);
    const int z1 = first_cell(box.centre.z + reach.z, hf.bmin[2], hf.height);

    // World column (px, t, pz) in box space is o + t * d: t is the world height.
    const Vec3 d = rotate(inv, Vec3::up());
    const float dir[3] = {d.x, d.y, d.z};
    for (int z = z0; z <= z1; ++z)
    {
        for (int x = x0; x <= x1; ++x)
        {
            Vec3 column{hf.bmin[0] + (float(x) + 0.5f) * cs, 0.0f, hf.bmin[2] + (float(z) + 0.5f) * cs};
            Vec3 o = rotate(inv, column - box.centre);
            const float org[3] = {o.x, o.y, o.z};
            float t_in = -INFINITY;
            float t_out = INFINITY;
            bool hit = true;
            for (int i = 0; i < 3 && hit; ++i)
            {
                if (std::abs(dir[i]) < 1e-6f)
                {
                    hit = std::abs(org[i]) <= h[i];
                    continue;
                }
                float t1 = (-h[i] - org[i]) / dir[i];
                float t2 = (h[i] - org[i]) / dir[i];
                t_in = std::max(t_in, std::min(t1, t2));
                t_out = std::min(t_out, std::max(t1, t2));
                hit = t_in <= t_out;
            }
            if (!hit)
                continue;
            // Same rounding as Recast's triangle rasteriser: floor at the bottom, ceiling at the top.
            float bottom = std::max(t_in, hf.bmin[1]) - hf.bmin[1];
            float top = std::min(t_out, hf.bmax[1]) - hf.bmin[1];
            if (top < 0 || bottom > hf.bmax[1] - hf.bmin[1])
                continue;
            int smin = std::clamp(static_cast<int>(std::floor(bottom / ch)), 0, RC_SPAN_MAX_HEIGHT - 1);
            int smax = std::clamp(static_cast<int>(std::ceil(top / ch)), smin + 1, RC_SPAN_MAX_HEIGHT);
            if (!rcAddSpan(&ctx, hf, x, z, static_cast<unsigned short>(smin), static_cast<unsigned short>(smax),
                           RC_NULL_AREA, merge_threshold))
                return false;
        }
    }
    return true;
}

} // namespace platform::detail
