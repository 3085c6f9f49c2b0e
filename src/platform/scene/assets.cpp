// Reading scene and template files: JSON object trees checked against the registry once, then cached.
#include "platform/assets.h"

#include "platform/internal/world_access.h"
#include "platform/world.h"
#include "platform/internal/file_io.h"
#include "platform/internal/json_file.h"
#include "template_data.h"

namespace platform
{

using nlohmann::json;

namespace
{

/// Deep enough for any level a designer builds, shallow enough that building the tree recursively is safe.
constexpr int max_object_depth = 64;

// Turns scene and template JSON into trees of object descriptions and caches the finished result
// per file. A load looks in the cache, reads the file, parses it and hands the objects to a parser
// that checks each key, layer and component as it goes. An object naming a template goes back
// through the same cache, so loading is recursive, and a null cache entry marks a file still in
// progress. The first error stops the parse and travels up as the result.
struct Parser
{
    World& world;
    std::string file;
    std::optional<Error> error;

    // Returns false so that callers can report and leave in one statement; an error already
    // recorded is kept.
    bool fail(const std::string& path, std::string message)
    {
        if (!error)
            error = Error{file, path, std::move(message)};
        return false;
    }

    bool floats(const json& j, float* out, std::size_t n)
    {
        if (!j.is_array() || j.size() != n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
        {
            // On failure the earlier elements of out are already written, so callers must use out
            // only after true.
            if (!detail::json_float(j[i], out[i]))
                return false;
        }
        return true;
    }

    bool object(const json& j, const std::string& path, ObjectDesc& out, int depth)
    {
        if (!j.is_object())
            return fail(path, "expected an object");
        // Roots start at depth 1, so level 64 is accepted and level 65 refused.
        if (depth > max_object_depth)
            return fail(path, "objects nested deeper than " + std::to_string(max_object_depth) + " levels");
        // nlohmann's json keeps keys sorted, not in file order. "template" therefore comes after
        // "children", "components", "name" and "tag", and the merge below relies on these having
        // been read.
        for (auto it = j.begin(); it != j.end(); ++it)
        {
            const std::string& k = it.key();
            const json& v = it.value();
            std::string p = path + "." + k;
            if (k == "name")
            {
                if (!v.is_string())
                    return fail(p, "expected a text");
                out.name = v.get<std::string>();
            }
            else if (k == "tag" || k == "layer")
            {
                if (!v.is_string())
                    return fail(p, "expected a text");
                (k == "tag" ? out.tag : out.layer) = v.get<std::string>();
            }
            else if (k == "active")
            {
                if (!v.is_boolean())
                    return fail(p, "expected true or false");
                out.active = v.get<bool>();
            }
            else if (k == "position" || k == "scale")
            {
                float f[3];
                if (!floats(v, f, 3))
                    return fail(p, "expected [x, y, z]");
                (k == "position" ? out.position : out.scale) = {f[0], f[1], f[2]};
            }
            else if (k == "rotation")
            {
                float f[4];
                // The element count picks the form: three are Euler degrees, four a quaternion,
                // normalised so that hand-typed values still give a pure rotation.
                if (floats(v, f, 3))
                    out.rotation = Quat::euler(f[0], f[1], f[2]);
                else if (floats(v, f, 4))
                    out.rotation = normalized(Quat{f[0], f[1], f[2], f[3]});
                else
                    return fail(p, "expected [x, y, z] degrees or [x, y, z, w]");
            }
            else if (k == "components")
            {
                if (!v.is_array())
                    return fail(p, "expected an array");
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (!component(v[i], p + "[" + std::to_string(i) + "]", out))
                        return false;
            }
            else if (k == "children")
            {
                if (!v.is_array())
                    return fail(p, "expected an array");
                for (std::size_t i = 0; i < v.size(); ++i)
                {
                    ObjectDesc child;
                    if (!object(v[i], p + "[" + std::to_string(i) + "]", child, depth + 1))
                        return false;
                    // One more than the tallest child, so the depth of a whole template can be
                    // checked later without walking it.
                    out.height = std::max(out.height, child.height + 1);
                    out.children.push_back(std::move(child));
                }
            }
            else if (k == "template")
            {
                // An instance of another template, with this entry's name and pose overriding the template root's.
                if (!v.is_string())
                    return fail(p, "expected a template name");
                // Goes through the cache, so the other file is parsed at most once, and a template
                // that leads back to itself comes back as an error.
                auto t = world.assets().load_template(v.get<std::string>());
                if (!t.ok())
                    return fail(p, t.error().text());
                // A parsed template has exactly one root, so front() is valid.
                const ObjectDesc& root = t.value()->roots.front();
                // Templates inside templates nest too, and the builder walks the whole tree recursively.
                if (depth + root.height > max_object_depth)
                    return fail(p, "objects nested deeper than " + std::to_string(max_object_depth) +
                                       " levels with this template");
                // No added level: the template's root merges into this object and does not hang
                // below it.
                out.height = std::max(out.height, root.height);
                // Works on a copy because the cached template is shared by its other users.
                ObjectDesc merged = root;
                // The template's children and components come first, this entry's own after them.
                // Nothing is replaced, so a component type listed in both appears twice.
                merged.children.insert(merged.children.end(), out.children.begin(), out.children.end());
                merged.components.insert(merged.components.end(), out.components.begin(), out.components.end());
                if (!out.name.empty())
                    merged.name = out.name;
                out.components = std::move(merged.components);
                out.children = std::move(merged.children);
                if (out.name.empty())
                    out.name = merged.name;
                // Name and tag fall back to the template's when empty. Position, rotation, scale,
                // layer and active are not taken from it.
                if (out.tag.empty())
                    out.tag = merged.tag;
            }
            else
                return fail(p, "unknown object key");
        }
        // Checked after the loop because the name may come from the template.
        if (out.name.empty())
            return fail(path + ".name", "every object needs a name");
        if (world.layer_index(out.layer) < 0)
            return fail(path + ".layer", "unknown layer \"" + out.layer + "\"");
        return true;
    }

    bool component(const json& j, const std::string& path, ObjectDesc& out)
    {
        if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
            return fail(path, "a component needs a \"type\" text");
        std::string type = j["type"].get<std::string>();
        const ComponentType* t = world.registry().find(type);
        if (!t)
            return fail(path + ".type", "unknown component \"" + type + "\"");
        // Load the fields once into a throwaway instance, so a wrong type shows when the file is read.
        ComponentPtr probe = t->create(WorldAccess::component_arena(world));
        Fields f(&j, file, path, &world);
        t->load(*probe, f);
        f.check_all_read();
        if (!f.ok())
        {
            // Assigned directly because the field reader has already built the full error with
            // file and path.
            error = f.error();
            return false;
        }
        bool enabled = true;
        if (j.contains("enabled"))
        {
            if (!j["enabled"].is_boolean())
                return fail(path + ".enabled", "expected true or false");
            enabled = j["enabled"].get<bool>();
        }
        // The probe is dropped; the description keeps the type, the JSON and the enabled flag.
        out.components.push_back({t, j, enabled});
        return true;
    }
};

} // namespace

Assets::Assets(std::string dir, World& world) : dir_(std::move(dir)), world_(world)
{
}

Assets::~Assets() = default;

std::string Assets::file_path(std::string_view kind, std::string_view name) const
{
    // Kind "templates" and name "crate" give dir/templates/crate.json.
    return dir_ + "/" + std::string(kind) + "/" + std::string(name) + ".json";
}

Result<TemplateRef> Assets::load_template(std::string_view name)
{
    return load("templates", name, false);
}

Result<TemplateRef> Assets::load_scene(std::string_view name)
{
    return load("scenes", name, true);
}

Result<TemplateRef> Assets::load(std::string_view kind, std::string_view name, bool is_scene)
{
    // The kind is part of the key, so a scene and a template may share a name.
    std::string key = std::string(kind) + "/" + std::string(name);
    if (auto it = cache_.find(key); it != cache_.end())
    {
        // Null means this file is still being parsed further up the call stack, as when a uses b
        // and b uses a.
        if (!it->second)
            return Error{file_path(kind, name), "", "template refers to itself"};
        return it->second;
    }
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'))
            return Error{std::string(name), "", "not a valid scene or template name"};
    std::string path = file_path(kind, name);
    auto bytes = detail::read_whole_file(path, detail::JsonLimits{}.max_bytes);
    if (!bytes)
        return bytes.error();
    // Set before parsing, since the parse may come back here for nested templates.
    cache_[key] = nullptr;
    auto t = parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path, is_scene);
    if (!t.ok())
    {
        // Removes the marker, or the next attempt would report a self-reference instead of reading
        // the file again.
        cache_.erase(key);
        return t.error();
    }
    // Looked up afresh by key, as nested loads may have added entries meanwhile.
    cache_[key] = t.value();
    return t.value();
}

Result<TemplateRef> Assets::parse(std::string_view text, std::string file, bool is_scene)
{
    // Room for the deepest object tree and the designer values of its components.
    auto parsed = detail::parse_json(text, file, detail::JsonLimits{.max_depth = 2 * max_object_depth + 32});
    if (!parsed)
        return parsed.error();
    const json& j = *parsed;
    auto t = std::make_shared<Template>();
    t->file = file;
    t->is_scene = is_scene;
    Parser p{world_, file, std::nullopt};
    if (is_scene)
    {
        if (!j.is_object() || !j.contains("objects") || !j["objects"].is_array())
            return Error{file, "", "a scene is an object with an \"objects\" array"};
        const json& objects = j["objects"];
        // An empty array is accepted and gives a scene without roots.
        for (std::size_t i = 0; i < objects.size(); ++i)
        {
            ObjectDesc d;
            if (!p.object(objects[i], "objects[" + std::to_string(i) + "]", d, 1))
                return *p.error;
            t->roots.push_back(std::move(d));
        }
    }
    else
    {
        ObjectDesc d;
        if (!p.object(j, "root", d, 1))
            return *p.error;
        t->roots.push_back(std::move(d));
    }
    return TemplateRef(t);
}

} // namespace platform
