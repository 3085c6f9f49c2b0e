// How much room the physics world takes up front in Bullet's own lists.
#pragma once

namespace platform::physics
{

/// A full room's fight, taken once as a world is made, so that its first crowded moment does not grow Bullet's
/// lists in the middle of a match: 32 characters of a dozen bones each fallen together, the joints between their
/// bones, their contacts with the level and with one another (each a broadphase pair and a contact list), and the
/// fast bodies (rockets) that look ahead for contacts. A busier moment still grows them, as before.
struct Headroom
{
    int bodies = 448;
    int joints = 448;
    int contacts = 1024;
    int predictive_contacts = 64;
};

} // namespace platform::physics
