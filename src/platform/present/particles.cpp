// Particles in flight: born from emitters in a cone, moved, aged and faded by the presenter itself.
#include "platform/host/present.h"
#include "platform/render_components.h"

#include <algorithm>
#include <cmath>

namespace platform
{

namespace
{

Vec3 column(const Mat4& m, int c)
{
    return {m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]};
}

Color mix(Color a, Color b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

} // namespace

float ScenePresenter::random01()
{
    // xorshift64*: the presenter's own stream, so drawing never shifts the game's random choices.
    random_state_ ^= random_state_ >> 12;
    random_state_ ^= random_state_ << 25;
    random_state_ ^= random_state_ >> 27;
    std::uint64_t r = random_state_ * 0x2545F4914F6CDD1Dull;
    return float(r >> 40) / float(1ull << 24);
}

void ScenePresenter::emit(ParticleEmitter& e, const Mat4& world, int count)
{
    Vec3 origin = column(world, 3);
    Vec3 forward = normalized(column(world, 2));
    if (length(forward) < 0.5f)
        forward = Vec3::up();
    Vec3 side = normalized(cross(std::abs(forward.y) < 0.95f ? Vec3::up() : Vec3::right(), forward));
    Vec3 up = cross(forward, side);
    float spread = std::clamp(std::isfinite(e.spread) ? e.spread : 180.0f, 0.0f, 180.0f) * deg_to_rad;
    float cos_max = std::cos(spread);
    float lifetime = std::isfinite(e.lifetime) ? e.lifetime : 0;
    if (!(lifetime > 0) || !is_finite(origin))
        return;
    for (int i = 0; i < count && particles_.size() < def_.max_particles; ++i)
    {
        // Uniform over the spherical cap: cos(theta) uniform in [cos_max, 1].
        float cos_t = 1 - random01() * (1 - cos_max);
        float sin_t = std::sqrt(std::max(0.0f, 1 - cos_t * cos_t));
        float phi = random01() * 6.2831853f;
        Vec3 dir = forward * cos_t + side * (sin_t * std::cos(phi)) + up * (sin_t * std::sin(phi));
        LiveParticle p;
        p.position = origin;
        // Some spread in speed and life keeps a burst from looking like a ring.
        p.velocity = dir * ((std::isfinite(e.speed) ? e.speed : 0) * (0.6f + 0.4f * random01()));
        p.lifetime = lifetime * (0.7f + 0.3f * random01());
        p.gravity = std::isfinite(e.gravity) ? e.gravity : 0;
        p.size0 = e.size;
        p.size1 = e.end_size;
        p.color0 = e.color;
        p.color1 = e.end_color;
        p.additive = e.additive;
        particles_.push_back(p);
    }
}

void ScenePresenter::step_particles(float dt, RenderFrame& frame)
{
    std::size_t alive = 0;
    for (std::size_t i = 0; i < particles_.size(); ++i)
    {
        LiveParticle p = particles_[i];
        // A burst shorter than a slow frame would otherwise never be seen at its brightest, or at all.
        if (p.fresh)
            p.fresh = false;
        else
        {
            p.age += dt;
            if (p.age >= p.lifetime)
                continue;
            p.velocity.y -= p.gravity * dt;
            p.position = p.position + p.velocity * dt;
        }
        particles_[alive++] = p;
        float t = p.age / p.lifetime;
        Particle out;
        out.position = p.position;
        out.size = p.size0 + (p.size1 - p.size0) * t;
        out.color = mix(p.color0, p.color1, t);
        out.additive = p.additive;
        frame.particles.push_back(out);
    }
    particles_.resize(alive);
}

} // namespace platform
