// Content errors for templates that lack an object or component one of their components looks up.
#include "core/content_check.h"

#include "platform/assets.h"
#include "platform/world.h"

namespace game
{

void report_missing(platform::Component& c, const std::string& what)
{
    platform::World& w = c.world();
    // Components look their parts up while the template is being made, when the tree's root still has the
    // template's own name.
    std::string file = w.assets().file_path("templates", c.object().root().name());
    w.report_content_error({file, c.object().path(), std::string(c.type_name()) + " needs " + what});
}

} // namespace game
