// label_target: what an overhead label reads of its character every frame. The character implements it, so the
// HUD needs nothing of the character's own folder.
#pragma once

namespace game
{

/// The values behind a label's two bars.
struct label_values
{
    int health = 0;
    int max_health = 0;
    int armor = 0;
    int max_armor = 0;
};

class label_target
{
public:
    [[nodiscard]] virtual label_values label_reading() const = 0;

protected:
    ~label_target() = default;
};

} // namespace game
