// player_info: binding, following and ending of an overhead label, and main_menu::CreatePlayerInfo.
#include "hud/player_info.h"

#include "core/main_menu.h"
#include "hud/label_target.h"

#include "platform/dump.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

namespace
{
// The character's player_controller, found as the component that gives a label its values.
Component* label_source(SceneObject& body)
{
    for (const auto& c : body.components())
        if (dynamic_cast<const label_target*>(c.get()))
            return c.get();
    return nullptr;
}
} // namespace

void main_menu::CreatePlayerInfo(const std::shared_ptr<PlayerData>& pd)
{
    SceneObject* container = players_infos_rect.get();
    UiRect* sr = container ? container->get_component<UiRect>() : nullptr;
    SceneObject* body = pd ? pd->obj.get() : nullptr;
    Component* pc = body ? label_source(*body) : nullptr;
    if (!player_info_obj || !sr || !pc)
    {
        world().log().warning("hud", "no overhead label: the label template, the container game_window/infos or "
                                     "the character's player_controller is missing");
        return;
    }
    auto made = world().instantiate(*player_info_obj, {}, Quat::identity(), container);
    if (!made.ok())
    {
        world().log().error("hud", "overhead label: " + made.error().text());
        return;
    }
    player_info* label = made.value()->get_component<player_info>();
    if (!label)
    {
        world().log().error("hud", "the overhead label template has no player_info");
        world().destroy(*made.value());
        return;
    }
    if (!pd->name || pd->name->empty())
        // A participant that arrives without a name still needs one on its label, the kill list and the chat.
        pd->name = GenName();
    label->Init(*pc, *sr, *pd->name);
}

void player_info::Init(Component& t, UiRect& sr, const std::string& n)
{
    SceneObject& o = object();
    if (SceneObject* h = o.find_child("health/bar"))
        health_bar = h->get_component<UiImage>();
    if (SceneObject* a = o.find_child("armor/bar"))
        armor_bar = a->get_component<UiImage>();
    if (SceneObject* nt = o.find_child("name"))
        name_text = nt->get_component<UiLabel>();
    if (UiLabel* l = name_text.get())
        l->text = n;
    self_rect = o.get_component<UiRect>();
    target = t;
    screen_rect = sr;
    inited = true;
    // Hidden in the frame the label is made, so it never flashes at the template's place.
    show_parts(false);
    start_task(WaitFrame());
}

Task player_info::WaitFrame()
{
    co_await next_frame();
    first_frame_done_ = true;
    show_parts(in_front_);
}

float player_info::fill(int value, int max)
{
    if (max <= 0)
        return 0;
    return std::clamp(float(value) / float(max), 0.0f, 1.0f);
}

void player_info::on_frame()
{
    if (!inited)
        return;
    const Component* t = target.get();
    const label_target* values = t ? values_of(*t) : nullptr;
    if (!values)
    {
        world().destroy(object());
        return;
    }
    label_values v = values->label_reading();
    if (UiImage* h = health_bar.get())
        h->fill_amount = fill(v.health, v.max_health);
    if (UiImage* a = armor_bar.get())
        a->fill_amount = fill(v.armor, v.max_armor);

    CameraComponent* cam = main_camera();
    const UiRect* container = screen_rect.get();
    UiRect* self = self_rect.get();
    if (!cam || !container || !self)
        return;
    ScreenPoint p = view_of(*cam, world().ui().screen_size()).world_to_screen(t->object().position() + world_offset);
    screen_point = {p.screen.x, p.screen.y, p.depth};
    // A character behind the camera would otherwise get a mirrored label somewhere on screen.
    in_front_ = p.in_front;
    if (first_frame_done_ && parts_shown_ != in_front_)
        show_parts(in_front_);
    if (!in_front_)
        return;
    if (auto local = container->screen_to_local(p.screen))
    {
        point_in_rect = *local;
        self->anchored_position = point_in_rect + pos_offset;
    }
}

const label_target* player_info::values_of(const Component& t)
{
    // The target may be swapped for another; a handle is never reused, an address may be.
    if (t.handle() != values_handle_)
    {
        values_handle_ = t.handle();
        values_ = dynamic_cast<const label_target*>(&t);
    }
    return values_;
}

void player_info::show_parts(bool on)
{
    parts_shown_ = on;
    for (const char* part : {"health", "armor"})
        if (SceneObject* o = object().find_child(part))
            o->set_active(on);
    if (UiLabel* l = name_text.get())
        l->object().set_active(on);
}

CameraComponent* player_info::main_camera()
{
    if (CameraComponent* c = camera_.get())
        return c;
    // Without a camera every label would walk the scene every frame looking for one. The World lists its cameras,
    // so the walk (which picks the first in scene order) is left for when more than one could be it.
    int live = 0;
    const CameraComponent* only = nullptr;
    (void)world().find_component_of_type<CameraComponent>([&](const CameraComponent& c) {
        if (c.object().active_in_hierarchy())
        {
            ++live;
            only = &c;
        }
        return live > 1;
    });
    if (live == 0)
        return nullptr;
    camera_ = live == 1 ? only : world().find_component<CameraComponent>();
    return camera_.get();
}

void player_info::dump_state(DumpWriter& out) const
{
    const UiLabel* l = name_text.get();
    out.field("text", l ? std::string_view(l->text) : std::string_view());
    const UiImage* h = health_bar.get();
    const UiImage* a = armor_bar.get();
    out.field("health_fill", h ? h->fill_amount : 0.0f);
    out.field("armor_fill", a ? a->fill_amount : 0.0f);
    out.field("shown", parts_shown_);
    out.field("target", bool(target));
}

} // namespace game
