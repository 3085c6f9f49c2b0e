// joy: an on-screen stick of the match HUD, a ring and a knob that follow one finger and publish its offset.
#pragma once

#include "base/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

namespace platform
{
class UiImage;
class UiRect;
} // namespace platform

namespace game
{

/// A touch stick. A floating one (`interactive`) appears wherever a touch starts inside its parent's rectangle; a
/// fixed one stays where the designer put it and starts when a touch lands on its ring. On the desktop the left
/// mouse button drives it too. The character reads `axies` and `touched` every frame.
class joy : public platform::Component
{
public:
    /// True while the stick is held (the negation of `can_inst` at the end of each frame step).
    bool touched = false;
    /// The parent widget's rectangle: where a floating stick may start.
    platform::Ref<platform::UiRect> touch_area;
    /// The stick's own rectangle; finger positions are taken in its local units.
    platform::Ref<platform::UiRect> roott;
    /// The ring (child "circle") and the knob (child "dot").
    platform::Ref<platform::UiImage> curcle;
    platform::Ref<platform::UiImage> dot;
    /// Where the current touch started, in `roott` units.
    platform::Vec2 start_pos;
    /// The finger's offset from `start_pos`, at most `max_range` long.
    platform::Vec2 moved_pos;
    /// Largest offset shown and the divisor of the axes, in `roott` units (> 0).
    float max_range = 60;
    /// True while nothing holds the stick.
    bool can_inst = true;
    /// `moved_pos` / `max_range`: length at most 1, zero when released.
    platform::Vec2 axies;
    /// The tracked finger; 100 means none.
    int finger = 100;
    /// True: floating stick. False: fixed stick.
    bool interactive = true;
    /// Set while the fixed stick's ring is pressed.
    bool touching_move_texture = false;
    /// Writes touch diagnostics to the log.
    bool debug = false;

    static constexpr int no_finger = 100;

    void on_create() override;
    void on_frame() override;
    void dump_state(platform::DumpWriter& out) const override;

    /// The press of the fixed stick's ring.
    void TouchTexture();
    /// Lets go: no offset, not held, the knob back on the ring. A floating stick also hides.
    void EndTouchTexture();

private:
    void mouse_path();
    void touch_path();
    /// Moves the knob to the finger at `screen` and sets the axes from it.
    void move_to(platform::Vec2 screen);
    /// `screen` in `roott` units, or none when the stick has no rectangle yet.
    [[nodiscard]] bool to_local(platform::Vec2 screen, platform::Vec2& local) const;
    [[nodiscard]] bool in_touch_area(platform::Vec2 screen) const;
    [[nodiscard]] bool on_ring(platform::Vec2 screen) const;
    [[nodiscard]] bool on_control(platform::Vec2 screen) const;
    void show(bool on);
    [[nodiscard]] platform::Vec2 ring_anchor() const;
    void anchor_ring(platform::Vec2 at);
    void anchor_knob(platform::Vec2 at);
    void log_debug(std::string_view line) const;
};

} // namespace game
