// character_parts_changer: one body-part slot of a character (face, heat or torso), which makes the chosen part as
// its child.
#pragma once

#include "core/records.h"

#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <vector>

namespace game
{

class character_parts_changer : public platform::Component
{
public:
    /// The parts that can fill this slot; index i makes parts[i].
    std::vector<platform::TemplateRef> parts;
    CharacterPartType ptype = CharacterPartType::face;
    /// -1 is the empty slot.
    int cur_part_index = -1;
    platform::Ref<platform::SceneObject> cur_part_obj;

    void dump_state(platform::DumpWriter& out) const override;

    /// Shows part `index`, or nothing for a negative index. An index past the last part shows nothing and is logged.
    void SetPart(int index);
    /// Steps to the next (+1) or previous (-1) choice, through the empty one, and returns it.
    int ChangePart(int step);
    /// A random part (never the empty choice; -1 only when the slot has no parts).
    int Randomize();

    [[nodiscard]] int part_count() const { return int(parts.size()); }
};

/// "face", "heat", "torso" or "skin".
[[nodiscard]] const char* part_type_name(CharacterPartType t);

} // namespace game
