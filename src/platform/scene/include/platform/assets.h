// Assets: scene and template files (JSON object trees) read from the assets folder, parsed once and cached.
#pragma once

#include "platform/fwd.h"
#include "platform/registry.h"
#include "platform/base.h"
#include "base/result.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace platform
{

class Assets
{
public:
    Assets(std::string dir, World& world);
    ~Assets();

    /// templates/<name>.json: one root object. Parsed and checked once (unknown components, field types);
    /// the Error names the file and the path inside it.
    Result<TemplateRef> load_template(std::string_view name);
    /// scenes/<name>.json: a list of root objects.
    Result<TemplateRef> load_scene(std::string_view name);
    /// Parses a template from text (tests); `file` names it in errors.
    Result<TemplateRef> parse(std::string_view text, std::string file, bool is_scene);
    [[nodiscard]] const std::string& dir() const { return dir_; }
    [[nodiscard]] std::string file_path(std::string_view kind, std::string_view name) const;

private:
    Result<TemplateRef> load(std::string_view kind, std::string_view name, bool is_scene);

    std::string dir_;
    World& world_;
    std::map<std::string, TemplateRef, std::less<>> cache_;
};

} // namespace platform
