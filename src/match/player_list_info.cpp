// The kill list's row: "name kills", in its own colour for the local player.
#include "match/player_list_info.h"

#include "platform/dump.h"
#include "platform/ui.h"

#include "platform/world.h"

#include <algorithm>
#include <climits>

namespace game
{

using namespace platform;

// Has to run before AddKill, and not while the row is lit: the colours found here are the ones
// each flash fades back to.
void player_list_info::Init(int i, const std::string& n, int k, bool is_my)
{
    kills = k;
    txt = object().get_component_in_children<UiLabel>(true);
    if (UiLabel* t = txt.get())
    {
        t->text = n + " " + std::to_string(k);
        if (is_my)
            t->color = my_color;
        // Read after my_color is applied, so the local player's row fades back to its own colour
        // and not to the template's.
        text_color_ = t->color;
    }
    back_ = object().get_component<UiImage>();
    if (UiImage* b = back_.get())
        back_color_ = b->color;
    player_name = n;
    id = i;
}

void player_list_info::AddKill()
{
    if (kills < INT_MAX)
        kills += 1;
    if (UiLabel* t = txt.get())
        t->text = player_name + " " + std::to_string(kills);
    // The moment the list changes, the row that changed says so.
    flash_left_ = flash_time;
    // Shown at once instead of at the next frame. A kill during a flash starts it again at full
    // strength.
    show_flash();
}

void player_list_info::on_frame()
{
    if (flash_left_ <= 0)
        return;
    // Stopping at exactly 0 makes the last step draw the resting colours; after that the early
    // return leaves them alone.
    flash_left_ = std::max(0.0f, flash_left_ - world().time().delta());
    show_flash();
}

void player_list_info::show_flash()
{
    // 1 gives the lit colours, 0 the resting ones. With 0.45 of 0.9 seconds left, f is 0.5 and
    // each channel is halfway.
    float f = flash();
    auto mix = [f](Color a, Color b) {
        return Color{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
    };
    if (UiImage* b = back_.get())
        b->color = mix(back_color_, flash_color);
    if (UiLabel* t = txt.get())
        t->color = mix(text_color_, Color{0.12f, 0.08f, 0.03f, 1});
}

void player_list_info::dump_state(DumpWriter& out) const
{
    out.field("net_id", id);
    out.field("name", player_name);
    out.field("kills", kills);
    out.field("flash", flash());
}

} // namespace game
