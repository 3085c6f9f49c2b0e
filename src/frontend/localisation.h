// The menus' and the HUD's fixed texts in the device's language: the word tables, their holder `localizator`
// and the `get_my_text` component on each localised label.
#pragma once

#include "core/words.h"

#include "platform/ref.h"
#include "platform/registry.h"
#include "platform/scene.h"

#include <string>
#include <vector>

namespace platform
{
class UiLabel;
}

namespace game
{

/// One language's words. Every table uses the same index for the same text.
struct Localisation
{
    /// The language's English name as the device reports it ("English", "Russian").
    std::string lang;
    std::vector<std::string> worlds;
};

/// One word table as designer data: the template assets/templates/<name>.json holds an object with this
/// component, which the holder reads and then lets go.
class localisation_table : public platform::Component
{
public:
    Localisation table;
};

/// The holder of the word tables; it survives scene changes and picks the current table once, when it starts.
class localizator : public platform::Component, public word_source
{
public:
    /// True picks the table by the device's language, false by `forse_lang`. ("auto" in the designer data.)
    bool auto_ = true;
    /// The language used when `auto_` is false.
    std::string forse_lang;
    /// The current table; the designer's (empty) value until the holder starts.
    Localisation cur_lang;
    /// The tables, at least one; the second is the fallback, the first when there is only one.
    std::vector<Localisation> localisations;
    /// The templates the tables come from, in order (designer data).
    std::vector<std::string> tables;

    void on_create() override;
    void on_start() override;
    void dump_state(platform::DumpWriter& out) const override;

    /// The word at `id` in the current table, else in the fallback table (logged once per id); nullptr when
    /// neither has it or before the holder has chosen.
    [[nodiscard]] const std::string* word(int id) override;
    /// Whether the current table has been chosen.
    [[nodiscard]] bool started() const { return started_; }

private:
    [[nodiscard]] const Localisation* fallback() const;
    std::vector<int> warned_ids_;
    bool started_ = false;
};

/// Shows the word `my_id` of the current table on the label of its own object, on creation and every time the
/// object is switched on.
class get_my_text : public platform::Component
{
public:
    int my_id = 0;
    platform::Ref<localizator> localizator_;
    platform::Ref<platform::UiLabel> txt;

    void on_create() override;
    void on_enable() override;
    void GetMyText();
};

/// Registers "localizator", "localisation_table" and "get_my_text".
void register_localisation_components(platform::Registry& registry);

} // namespace game
