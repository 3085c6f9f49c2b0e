// The frame's draw lists: clearing them for reuse and telling when the static level geometry changed.
#include "platform/host/render.h"

#include <cstring>

namespace platform
{

namespace
{

// Empties a frame's draw lists and hashes its static meshes, in list order, into one 64-bit value,
// so differing digests mean that the static meshes or their order differ.
struct Digest
{
    std::uint64_t h = 1469598103934665603ull;

    void bytes(const void* data, std::size_t n)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ p[i]) * 1099511628211ull;
    }
    template <typename T> void value(const T& v) { bytes(&v, sizeof v); }
};

} // namespace

void RenderFrame::clear()
{
    meshes.clear();
    lines.clear();
    particles.clear();
    decals.clear();
    ui.clear();
}

std::uint64_t RenderFrame::static_digest() const
{
    Digest d;
    std::uint32_t count = 0;
    for (const MeshInstance& m : meshes)
    {
        if (!m.is_static)
            continue;
        ++count;
        d.value(m.mesh.value);
        d.bytes(m.transform.m, sizeof m.transform.m);
        // Copied into a plain array so that just these four channels are hashed, in a fixed order.
        float c[4] = {m.color.r, m.color.g, m.color.b, m.color.a};
        d.bytes(c, sizeof c);
        d.value(std::uint8_t(m.casts_shadow));
    }
    // With no static mesh the digest covers this zero count alone.
    d.value(count);
    return d.h;
}

} // namespace platform
