// The navigation mesh of a level, built from its static solid colliders when the level loads.
#include "platform/internal/physics_bridge.h"

#include "platform/nav.h"

namespace platform
{

// Gathers the level's solid boxes and meshes on layer 0 in world space, builds one navigation mesh
// from them and hands it to the world. When nothing qualifies it leaves quietly; when the build
// fails it logs a warning. In both cases the world's navigation is left as it was.
void NavigationBuilder::on_scene_built()
{
    NavBuildInput input;
    std::vector<BoxCollider*> boxes;
    world_.find_components(boxes);
    std::vector<MeshCollider*> meshes;
    world_.find_components(meshes);
    int used = 0;
    for (BoxCollider* b : boxes)
    {
        SceneObject& o = b->object();
        if (b->is_trigger || b->attached_body() || o.layer() != 0)
            continue;
        Vec3 s = o.local_scale();
        // The sign is kept here because the centre needs it: size 2, centre 1 and scale -3 give a
        // half extent of 3 and a centre offset of -3.
        for (const SceneObject* p = o.parent(); p; p = p->parent())
            s = {s.x * p->local_scale().x, s.y * p->local_scale().y, s.z * p->local_scale().z};
        Vec3 half{std::abs(b->size.x * s.x) * 0.5f, std::abs(b->size.y * s.y) * 0.5f, std::abs(b->size.z * s.z) * 0.5f};
        Vec3 centre = o.position() + rotate(o.rotation(), Vec3{b->center.x * s.x, b->center.y * s.y, b->center.z * s.z});
        input.add_box(centre, half, o.rotation());
        ++used;
    }
    for (MeshCollider* m : meshes)
    {
        SceneObject& o = m->object();
        if (m->is_trigger || o.layer() != 0)
            continue;
        Mat4 to_world = o.world_matrix();
        // Adding to i rather than subtracting from the unsigned size keeps an empty list from
        // wrapping round.
        for (std::size_t i = 0; i + 2 < m->indices.size(); i += 3)
            input.add_triangle(to_world.transform_point(m->vertices[m->indices[i]]),
                               to_world.transform_point(m->vertices[m->indices[i + 1]]),
                               to_world.transform_point(m->vertices[m->indices[i + 2]]));
        ++used;
    }
    if (used == 0)
        return;
    auto mesh = NavMesh::build(input, world_.log());
    if (!mesh.ok())
    {
        world_.log().warning("navigation", "no navigation mesh for scene \"" + world_.scene_name() + "\": " + mesh.error().text());
        return;
    }
    world_.set_navigation(std::make_unique<NavMesh>(std::move(mesh.value())));
}

} // namespace platform
