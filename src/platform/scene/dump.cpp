// World dumps as JSON: the object tree with transforms and each component's state.
#include "platform/dump.h"

#include "platform/storage.h"
#include "platform/world.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <vector>

namespace platform
{

using nlohmann::ordered_json;

// Builds a JSON tree in memory, then prints it. `stack` holds the open containers from `root` down
// and writes go to its last entry, so begin and end calls must pair. dump_world walks the root
// objects, dump_object recurses through the children, and components add their own state to the
// same tree. write_world_dump puts the text in a temporary file and renames it.
struct DumpWriter::Impl
{
    ordered_json root = ordered_json::object();
    std::vector<ordered_json*> stack{&root};
    ordered_json& top() { return *stack.back(); }
};

DumpWriter::DumpWriter() : impl_(std::make_unique<Impl>())
{
}

DumpWriter::~DumpWriter() = default;

void DumpWriter::field(std::string_view key, int v)
{
    impl_->top()[std::string(key)] = v;
}

void DumpWriter::field(std::string_view key, float v)
{
    // JSON has no NaN or infinity, so those are written as null.
    impl_->top()[std::string(key)] = std::isfinite(v) ? ordered_json(v) : ordered_json(nullptr);
}

void DumpWriter::field(std::string_view key, bool v)
{
    impl_->top()[std::string(key)] = v;
}

void DumpWriter::field(std::string_view key, std::string_view v)
{
    impl_->top()[std::string(key)] = std::string(v);
}

void DumpWriter::begin(std::string_view key)
{
    ordered_json& o = impl_->top()[std::string(key)] = ordered_json::object();
    // The pointer stays good while it is on the stack: only the innermost container is written to,
    // so the parent that holds this one does not grow and move it.
    impl_->stack.push_back(&o);
}

void DumpWriter::begin_array(std::string_view key)
{
    ordered_json& o = impl_->top()[std::string(key)] = ordered_json::array();
    impl_->stack.push_back(&o);
}

void DumpWriter::begin_element()
{
    ordered_json& arr = impl_->top();
    arr.push_back(ordered_json::object());
    impl_->stack.push_back(&arr.back());
}

void DumpWriter::end()
{
    // The root stays, so top() has a container even after an extra end().
    if (impl_->stack.size() > 1)
        impl_->stack.pop_back();
}

std::string DumpWriter::text(int indent) const
{
    // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
    return impl_->root.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

namespace
{
void dump_object(DumpWriter& w, const SceneObject& o)
{
    w.begin_element();
    w.field("name", o.name());
    w.field("tag", o.tag());
    w.field("layer", o.world().layer_name(o.layer()));
    w.field("active", o.active_self());
    w.field("active_in_hierarchy", o.active_in_hierarchy());
    Vec3 p = o.position();
    w.begin("position");
    w.field("x", p.x);
    w.field("y", p.y);
    w.field("z", p.z);
    w.end();
    w.begin_array("components");
    for (const auto& c : o.components())
    {
        w.begin_element();
        w.field("type", c->type_name());
        w.field("enabled", c->enabled());
        // Writes into the element that already has type and enabled. It must close what it opens,
        // or the end() below closes the wrong level.
        c->dump_state(w);
        w.end();
    }
    w.end();
    w.begin_array("children");
    for (std::size_t i = 0; i < o.child_count(); ++i)
        dump_object(w, *o.child(i));
    w.end();
    w.end();
}
} // namespace

std::string dump_world(World& world)
{
    DumpWriter w;
    w.field("scene", world.scene_name());
    w.field("frame", int(world.time().frame()));
    w.field("time", float(world.time().time()));
    w.begin_array("objects");
    for (const auto& r : world.roots())
        dump_object(w, *r);
    w.end();
    return w.text();
}

Status write_world_dump(World& world, const std::string& path)
{
    // A dump tells what the game has done, so what it saved is on disk before the dump is.
    if (Storage* s = world.storage())
        s->finish_writes();
    std::string text = dump_world(world);
    // A failed write leaves an earlier dump at `path` as it was. The block below closes the stream
    // before the rename.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return Error{path, "", "cannot write the dump file"};
        out << text << '\n';
        if (!out)
            return Error{path, "", "cannot write the dump file"};
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0)
        return Error{path, "", "cannot move the dump into place"};
    return Ok{};
}

} // namespace platform
