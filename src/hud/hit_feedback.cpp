// hit_feedback: the hurt flash, the hit marker with its tick, and the local character's health and armour panel.
#include "hud/hit_feedback.h"

#include "core/main_menu.h"
#include "hud/label_target.h"

#include "platform/audio_components.h"
#include "platform/dump.h"
#include "platform/render_components.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>
#include <cstdio>

namespace game
{

using namespace platform;

namespace
{

const label_target* readings_of(const SceneObject* body)
{
    if (!body)
        return nullptr;
    for (const auto& c : body->components())
        if (const auto* t = dynamic_cast<const label_target*>(c.get()))
            return t;
    return nullptr;
}

template <typename T> T* part(World& w, SceneObject& self, const char* path)
{
    SceneObject* o = self.find_child(path);
    T* c = o ? o->get_component<T>() : nullptr;
    if (!c)
        w.log().warning("hud", self.path() + "/" + path + " is missing: the hit feedback goes without it");
    return c;
}

// Written only when the number changes, and short enough for the string's own buffer: no allocation a frame.
void show_number(UiLabel* l, int value, int& shown)
{
    if (!l || value == shown)
        return;
    shown = value;
    char buf[12];
    std::snprintf(buf, sizeof buf, "%d", std::clamp(value, -99999, 99999));
    l->text = buf;
}

float share(int value, int max)
{
    return max > 0 ? std::clamp(float(value) / float(max), 0.0f, 1.0f) : 0.0f;
}

} // namespace

void hit_feedback::on_create()
{
    SceneObject& self = object();
    main_ = world().find_component<main_menu>();
    hurt_image_ = part<UiImage>(world(), self, "hurt");
    marker_image_ = part<UiImage>(world(), self, "marker");
    marker_rect_ = part<UiRect>(world(), self, "marker");
    container_ = self.get_component<UiRect>();
    status_ = self.find_child("status");
    health_bar_ = part<UiImage>(world(), self, "status/health/bar");
    armor_bar_ = part<UiImage>(world(), self, "status/armor/bar");
    health_value_ = part<UiLabel>(world(), self, "status/health/value");
    armor_value_ = part<UiLabel>(world(), self, "status/armor/value");
    aud_ = self.get_component<AudioSource>();
    if (UiImage* h = hurt_image_.get())
        h->color.a = 0;
    if (UiImage* m = marker_image_.get())
        m->object().set_active(false);
}

void hit_feedback::ShowHurt(int count)
{
    if (count <= 0)
        return;
    int max_health = 10;
    if (main_menu* m = main_.get())
        if (const label_target* t = readings_of(m->my_player ? m->my_player->obj.get() : nullptr))
            max_health = std::max(1, t->label_reading().max_health);
    // A scratch still shows; a hit of the whole health shows as strongly as the flash goes. Hits in quick
    // succession add up rather than restart from a weaker one.
    float strength = hurt_alpha_min + (hurt_alpha_max - hurt_alpha_min) * share(count, max_health);
    hurt_start_ = std::min(hurt_alpha_max, std::max(hurt_, 0.0f) + strength);
    hurt_ = hurt_start_;
    hurt_age_ = 0;
    ++hurts_;
}

void hit_feedback::ShowHitMarker(Vec3 at)
{
    marker_at_ = at;
    marker_left_ = marker_time;
    ++markers_;
    if (UiImage* m = marker_image_.get())
        m->object().set_active(true);
    place_marker();
    if (AudioSource* a = aud_.get(); a && !hit_sound.empty())
        a->play_one_shot(hit_sound);
}

void hit_feedback::on_frame()
{
    float dt = world().time().delta();
    if (hurt_ > 0)
    {
        hurt_age_ += dt;
        float t = hurt_time > 0 ? std::clamp(hurt_age_ / hurt_time, 0.0f, 1.0f) : 1.0f;
        // Quick to come, slower to go: the eye sees the hit, the view clears soon after.
        hurt_ = hurt_start_ * (1 - t) * (1 - t);
    }
    if (UiImage* h = hurt_image_.get())
    {
        Color c = hurt_color;
        c.a = hurt_color.a * hurt_;
        h->color = c;
    }
    if (marker_left_ > 0)
    {
        marker_left_ -= dt;
        if (marker_left_ <= 0)
        {
            marker_left_ = 0;
            if (UiImage* m = marker_image_.get())
                m->object().set_active(false);
        }
        else
            place_marker();
    }
    show_status();
}

void hit_feedback::show_status()
{
    main_menu* m = main_.get();
    const label_target* t = m && m->my_player ? readings_of(m->my_player->obj.get()) : nullptr;
    label_values v = t ? t->label_reading() : label_values{};
    // Only a living character has a health to show: the wait window speaks while there is none.
    bool alive = t && v.health > 0;
    if (SceneObject* s = status_.get(); s && s->active_self() != alive)
        s->set_active(alive);
    if (!alive)
        return;
    if (UiImage* b = health_bar_.get())
        b->fill_amount = share(v.health, v.max_health);
    if (UiImage* b = armor_bar_.get())
        b->fill_amount = share(v.armor, v.max_armor);
    show_number(health_value_.get(), v.health, shown_health_);
    show_number(armor_value_.get(), std::max(v.armor, 0), shown_armor_);
}

void hit_feedback::place_marker()
{
    CameraComponent* cam = main_camera();
    const UiRect* container = container_.get();
    UiRect* self = marker_rect_.get();
    if (!cam || !container || !self)
        return;
    // Chest height, where the shot met the body.
    ScreenPoint p = view_of(*cam, world().ui().screen_size()).world_to_screen(marker_at_ + Vec3{0, 1.1f, 0});
    if (!p.in_front)
        return;
    if (auto local = container->screen_to_local(p.screen))
        self->anchored_position = *local;
}

CameraComponent* hit_feedback::main_camera()
{
    if (CameraComponent* c = camera_.get())
        return c;
    camera_ = world().find_component<CameraComponent>();
    return camera_.get();
}

void hit_feedback::dump_state(DumpWriter& out) const
{
    out.field("hurt", hurt_);
    out.field("hurts", hurts_);
    out.field("marker_shown", marker_shown());
    out.field("markers", markers_);
    const SceneObject* s = status_.get();
    out.field("status_shown", s && s->active_self());
}

} // namespace game
