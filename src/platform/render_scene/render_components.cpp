// Designer fields of the drawing components.
#include "platform/render_components.h"

#include "platform/registry.h"

namespace platform
{

namespace
{
// Ties the keys of scene files to the members of the drawing components and builds a Camera from a
// camera component and its object. Registration gives each component type its file name and a
// loader that reads the keys one by one. The mesh shape goes through a name table here, since the
// file holds it as text.
void read_mesh_kind(Fields& f, MeshKind& out)
{
    // Without the key the shape the component already has stays.
    if (!f.has("mesh"))
        return;
    std::string s;
    f.read("mesh", s);
    // Matched exactly, case included; a new MeshKind needs an entry here before files can name it.
    static const std::pair<const char*, MeshKind> names[] = {{"box", MeshKind::box},
                                                             {"capsule", MeshKind::capsule},
                                                             {"sphere", MeshKind::sphere},
                                                             {"cylinder", MeshKind::cylinder},
                                                             {"plane", MeshKind::plane},
                                                             {"ramp", MeshKind::ramp}};
    for (auto& [n, k] : names)
        if (s == n)
        {
            out = k;
            return;
        }
    // Reached only when no name matched; out keeps its old value.
    f.fail("mesh", "unknown mesh \"" + s + "\"");
}
} // namespace

Camera view_of(const CameraComponent& camera, Vec2 viewport)
{
    Camera c;
    // The pose comes from the owning object, so the component must be attached to one. The field
    // of view is passed on as the vertical angle.
    c.position = camera.object().position();
    c.rotation = camera.object().rotation();
    c.fov_y_degrees = camera.fov_degrees;
    c.near_z = camera.near_plane;
    c.far_z = camera.far_plane;
    c.viewport = viewport;
    return c;
}

void register_render_components(Registry& r)
{
    // The three types marked reusable are those whose on_reuse puts back state changed during a
    // life, such as a faded colour.
    r.add<MeshRenderer>("mesh_renderer").reusable().fields([](MeshRenderer& c, Fields& f) {
        read_mesh_kind(f, c.mesh);
        f.read("color", c.color);
        f.read("offset", c.offset);
        f.read("rotation", c.rotation);
        f.read("size", c.size);
        f.read("casts_shadow", c.casts_shadow);
        // The file key is "static", a C++ keyword, hence the different member name.
        f.read("static", c.is_static);
    });
    r.add<CameraComponent>("camera").fields([](CameraComponent& c, Fields& f) {
        f.read("fov", c.fov_degrees);
        f.read("near", c.near_plane);
        f.read("far", c.far_plane);
        f.read("sky", c.sky);
    });
    r.add<LightComponent>("light").fields([](LightComponent& c, Fields& f) {
        f.read("direction", c.direction);
        f.read("color", c.color);
        f.read("intensity", c.intensity);
        f.read("ambient", c.ambient);
        f.read("sky", c.sky);
    });
    r.add<LineRenderer>("line_renderer").fields([](LineRenderer& c, Fields& f) {
        f.read("color", c.color);
        f.read("width", c.width);
        f.read("length", c.length);
        f.read("use_points", c.use_points);
        f.read("from", c.from);
        f.read("to", c.to);
    });
    // rate_carry and the pending burst are running state, so they have no key here.
    r.add<ParticleEmitter>("particles").reusable().fields([](ParticleEmitter& c, Fields& f) {
        f.read("color", c.color);
        f.read("end_color", c.end_color);
        f.read("size", c.size);
        f.read("end_size", c.end_size);
        f.read("burst", c.burst);
        f.read("rate", c.rate);
        f.read("lifetime", c.lifetime);
        f.read("speed", c.speed);
        f.read("spread", c.spread);
        f.read("gravity", c.gravity);
        f.read("additive", c.additive);
    });
    r.add<DecalComponent>("decal").reusable().fields([](DecalComponent& c, Fields& f) {
        f.read("color", c.color);
        f.read("size", c.size);
    });
}

} // namespace platform
