// The scene half of the presenter: meshes, camera, light, lines and decals from the active objects.
#include "platform/host/present.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace platform
{

namespace
{

Vec3 column(const Mat4& m, int c)
{
    return {m.m[c * 4], m.m[c * 4 + 1], m.m[c * 4 + 2]};
}

float max_scale(const Mat4& m)
{
    return std::max({length(column(m, 0)), length(column(m, 1)), length(column(m, 2))});
}

} // namespace

ScenePresenter::ScenePresenter(PresentDef def) : def_(def), random_state_(def.seed ? def.seed : 1)
{
    particles_.reserve(def_.max_particles);
}

void ScenePresenter::build(World& world, RenderFrame& frame, Font* font, const IconAtlas* icons)
{
    frame.clear();
    // Everything clear() keeps is set again, so nothing of the last scene survives into this one.
    RenderFrame defaults;
    frame.sky = defaults.sky;
    frame.light = defaults.light;
    frame.ambient = defaults.ambient;
    frame.fog_start = defaults.fog_start;
    frame.fog_end = defaults.fog_end;
    frame.camera = Camera{};
    frame.camera.viewport = world.ui().screen_size();

    std::size_t scene = std::hash<std::string>{}(world.scene_name());
    if (scene != scene_name_hash_)
    {
        particles_.clear();
        scene_name_hash_ = scene;
    }

    float dt = std::clamp(world.time().delta(), 0.0f, def_.max_step);
    blink_clock_ += std::clamp(world.time().unscaled_delta(), 0.0f, def_.max_step);
    found_camera_ = false;
    found_light_ = false;
    camera_sky_ = defaults.sky;
    light_sky_ = {0, 0, 0, 0};
    const Mat4 identity;
    for (const auto& root : world.roots())
        walk_object(*root, identity, frame, dt);
    step_particles(dt, frame);
    // The level's own sky wins over the camera's, so one follow camera serves every level.
    frame.sky = light_sky_.a > 0 ? Color{light_sky_.r, light_sky_.g, light_sky_.b, 1} : camera_sky_;
    fallback_view_ = !found_camera_;
    if (fallback_view_)
        place_fallback_view(frame);

    font_ = font;
    icons_ = icons;
    walk_ui(world, frame);
}

void ScenePresenter::walk_object(const SceneObject& o, const Mat4& parent, RenderFrame& frame, float dt)
{
    if (!o.active_self())
        return;
    Mat4 m = parent * Mat4::trs(o.local_position(), o.local_rotation(), o.local_scale());
    for (const auto& c : o.components())
    {
        if (!c->enabled())
            continue;
        const Component& component = *c;
        const std::type_info& t = typeid(component);
        // The interface is drawn by walk_ui; nothing under a canvas is part of the 3D scene.
        if (t == typeid(UiCanvas))
            return;
        if (t == typeid(MeshRenderer))
        {
            const auto& r = static_cast<const MeshRenderer&>(*c);
            MeshInstance mi;
            mi.mesh = mesh_id(r.mesh);
            mi.transform = m * Mat4::trs(r.offset, r.rotation, r.size);
            mi.color = r.color;
            mi.is_static = r.is_static;
            mi.casts_shadow = r.casts_shadow;
            frame.meshes.push_back(mi);
        }
        else if (t == typeid(CameraComponent))
        {
            if (found_camera_)
                continue;
            const auto& cam = static_cast<const CameraComponent&>(*c);
            found_camera_ = true;
            frame.camera = view_of(cam, frame.camera.viewport);
            camera_sky_ = cam.sky;
        }
        else if (t == typeid(LightComponent))
        {
            if (found_light_)
                continue;
            const auto& l = static_cast<const LightComponent&>(*c);
            found_light_ = true;
            frame.light.direction = l.direction;
            frame.light.color = l.color;
            frame.light.intensity = l.intensity;
            frame.ambient = l.ambient;
            light_sky_ = l.sky;
        }
        else if (t == typeid(LineRenderer))
        {
            const auto& l = static_cast<const LineRenderer&>(*c);
            Line line;
            if (l.use_points)
            {
                line.from = l.from;
                line.to = l.to;
            }
            else
            {
                line.from = column(m, 3);
                line.to = line.from + normalized(column(m, 2)) * l.length;
            }
            line.color = l.color;
            line.width = l.width;
            frame.lines.push_back(line);
        }
        else if (t == typeid(DecalComponent))
        {
            const auto& d = static_cast<const DecalComponent&>(*c);
            Decal decal;
            decal.position = column(m, 3);
            decal.normal = normalized(column(m, 1));
            decal.size = d.size * max_scale(m);
            decal.color = d.color;
            // A turn of its own per splat, stable for as long as the object lives.
            auto h = std::uint32_t(reinterpret_cast<std::uintptr_t>(&o) >> 4) * 2654435761u;
            decal.rotation = float(h >> 8) / float(1u << 24) * 6.2831853f;
            frame.decals.push_back(decal);
        }
        else if (t == typeid(ParticleEmitter))
        {
            auto& e = static_cast<ParticleEmitter&>(*c);
            int count = e.take_burst() ? std::max(e.burst, 0) : 0;
            if (e.rate > 0 && std::isfinite(e.rate))
            {
                e.rate_carry += e.rate * dt;
                int stream = int(e.rate_carry);
                e.rate_carry -= float(stream);
                count += stream;
            }
            if (count > 0)
                emit(e, m, count);
        }
    }
    for (std::size_t i = 0; i < o.child_count(); ++i)
        walk_object(*o.child(i), m, frame, dt);
}

void ScenePresenter::place_fallback_view(RenderFrame& frame) const
{
    // Frame the level: the box around its static shadow casters (walls, cover; a level's floor and its distant
    // scenery usually cast none), else around the static meshes, else around everything, seen from above its
    // south-west corner, the way a map is first shown in an editor.
    Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
    auto count = [&](auto pred) { return std::count_if(frame.meshes.begin(), frame.meshes.end(), pred); };
    auto caster = [](const MeshInstance& m) { return m.is_static && m.casts_shadow; };
    auto still = [](const MeshInstance& m) { return m.is_static; };
    int level = count(caster) > 0 ? 2 : count(still) > 0 ? 1 : 0;
    int used = 0;
    for (const MeshInstance& mi : frame.meshes)
    {
        if ((level == 2 && !caster(mi)) || (level == 1 && !still(mi)))
            continue;
        Vec3 c = column(mi.transform, 3);
        Vec3 half{0, 0, 0};
        for (int k = 0; k < 3; ++k)
        {
            Vec3 axis = column(mi.transform, k) * 0.5f;
            half = half + Vec3{std::abs(axis.x), std::abs(axis.y), std::abs(axis.z)};
        }
        if (!is_finite(c) || !is_finite(half) || length(half) > 1e4f)
            continue;
        lo = {std::min(lo.x, c.x - half.x), std::min(lo.y, c.y - half.y), std::min(lo.z, c.z - half.z)};
        hi = {std::max(hi.x, c.x + half.x), std::max(hi.y, c.y + half.y), std::max(hi.z, c.z + half.z)};
        ++used;
    }
    if (used == 0)
    {
        lo = {-5, 0, -5};
        hi = {5, 2, 5};
    }
    Vec3 centre = (lo + hi) * 0.5f;
    float radius = std::max(length(hi - lo) * 0.5f, 2.0f);
    // Far enough along the view direction that the sphere around the box fits the narrower field of view.
    const float fov = 55;
    float half_v = fov * 0.5f * deg_to_rad;
    float half_h = std::atan(std::tan(half_v) * frame.camera.aspect());
    float distance = radius / std::sin(std::min(half_v, half_h));
    Vec3 eye = centre + normalized(Vec3{-0.35f, 0.72f, -0.6f}) * distance;
    frame.camera.position = eye;
    frame.camera.rotation = Quat::look_rotation(centre - eye);
    frame.camera.fov_y_degrees = fov;
    frame.camera.near_z = 0.1f;
    frame.camera.far_z = distance + radius * 2 + 10;
}

} // namespace platform
