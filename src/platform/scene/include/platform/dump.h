// A JSON snapshot of a World for tests and tools: the scene, the object tree and each component's own state.
#pragma once

#include "platform/fwd.h"
#include "platform/base.h"
#include "base/result.h"

#include <memory>
#include <string>
#include <string_view>

namespace platform
{

/// Writes one JSON object; components add their state through Component::dump_state.
class DumpWriter
{
public:
    DumpWriter();
    ~DumpWriter();
    void field(std::string_view key, int v);
    void field(std::string_view key, float v);
    void field(std::string_view key, bool v);
    void field(std::string_view key, std::string_view v);
    void field(std::string_view key, const char* v) { field(key, std::string_view(v)); }
    /// Opens a nested object under `key`; close it with end().
    void begin(std::string_view key);
    /// Opens an array under `key`; elements are objects opened with begin_element().
    void begin_array(std::string_view key);
    void begin_element();
    void end();
    [[nodiscard]] std::string text(int indent = 1) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

/// The whole World as JSON text: {"scene", "frame", "time", "objects": [tree]}; each object has name, tag, layer,
/// active, position and components (each with "type" and whatever its dump_state writes).
[[nodiscard]] std::string dump_world(World& world);
/// Writes dump_world to a file atomically.
Status write_world_dump(World& world, const std::string& path);

} // namespace platform
