// The start-weapon offer's video: readiness, showing it, and what its end grants.
#include "frontend/billing.h"
#include "core/main_menu.h"

#include "platform/world.h"

namespace game
{

using namespace platform;

void billing::on_create()
{
    main = object().get_component<main_menu>();
    // Registered after the controller's own handler (it sits first on the object), so the profile is loaded, and
    // the old grant cleared, before the offer is looked at.
    world().on_scene_loaded(*this, [this](const std::string& scene) {
        if (scene != "lobby")
            return;
        // A grant ends with every arrival in the menu; so does its marker, offer made or not.
        if (main_menu* m = main.get())
            if (SceneObject* root = m->get_start_weapon_root.get())
                root->set_active(false);
        CanGetStartWeapon();
    });
}

void billing::CanGetStartWeapon()
{
    main_menu* m = main.get();
    Ads* ads = world().ads();
    if (!m || !ads || !ads->is_ready(placement))
        return;
    // One grant per visit to the menu: a new offer would hide the marker of the one already won.
    if (m->my_player->start_weapon != 0)
        return;
    m->CanGetStartWeapon();
}

void billing::ShowVideoForStartWeapon()
{
    Ads* ads = world().ads();
    if (!ads || !ads->is_ready(placement))
        return;
    Ref<billing> self(this);
    ads->show(placement, [self](AdResult r) {
        if (billing* b = self.get())
            b->HandleShowResultt(r);
    });
}

void billing::HandleShowResultt(AdResult result)
{
    if (result != AdResult::finished)
        return;
    // The grant is for the next match from this menu; a video that ends after the player left it grants nothing.
    if (world().scene_name() != "lobby")
    {
        world().log().info("billing", "the video ended outside the menu; no start weapon");
        return;
    }
    VideoResult(true);
}

void billing::VideoResult(bool r)
{
    if (main_menu* m = main.get())
        m->GetStartWeaponResult(r);
}

} // namespace game
