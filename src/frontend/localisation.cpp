// Loading and choosing the word tables, and showing a word on a label.
#include "frontend/localisation.h"

#include "platform/assets.h"
#include "platform/dump.h"
#include "platform/storage.h"
#include "platform/ui.h"
#include "platform/world.h"

#include <algorithm>

namespace game
{

using namespace platform;

void localizator::on_create()
{
    World& w = world();
    // A second holder (a scene that brings its own) would pick again; the first one stays in charge.
    std::vector<localizator*> holders;
    w.find_components(holders, true);
    if (!holders.empty() && holders.front() != this)
    {
        w.log().warning("localisation", "a second localizator at " + object().path() + " is removed");
        w.destroy(*this);
        return;
    }
}

void localizator::on_start()
{
    World& w = world();
    // The tables are read once the holder's scene has been built, right before the choice.
    for (const std::string& name : tables)
    {
        auto made = w.instantiate(name, {}, Quat::identity(), &object());
        if (!made.ok())
        {
            w.report_content_error(made.error());
            return;
        }
        SceneObject& o = *made.value();
        if (const localisation_table* t = o.get_component<localisation_table>())
            localisations.push_back(t->table);
        else
            w.report_content_error(Error{w.assets().file_path("templates", name), o.name(), "no localisation_table"});
        w.destroy(o);
    }
    w.keep_across_scenes(object());
    if (const Localisation* f = fallback())
        cur_lang = *f;
    std::string wanted = forse_lang;
    if (auto_)
    {
        const Storage* s = w.storage();
        wanted = s ? std::string(s->system_language_name()) : std::string();
    }
    // The last matching table wins.
    for (const Localisation& l : localisations)
        if (l.lang == wanted)
            cur_lang = l;
    started_ = true;
    w.log().info("localisation", "language " + (cur_lang.lang.empty() ? std::string("none") : cur_lang.lang) +
                                     (auto_ ? " (device: " + wanted + ")" : " (forced)"));
}

const Localisation* localizator::fallback() const
{
    if (localisations.size() >= 2)
        return &localisations[1];
    if (!localisations.empty())
        return &localisations[0];
    return nullptr;
}

const std::string* localizator::word(int id)
{
    if (!started_)
        return nullptr;
    auto at = [id](const Localisation& l) -> const std::string* {
        if (id < 0 || std::size_t(id) >= l.worlds.size() || l.worlds[std::size_t(id)].empty())
            return nullptr;
        return &l.worlds[std::size_t(id)];
    };
    if (const std::string* s = at(cur_lang))
        return s;
    const Localisation* f = fallback();
    const std::string* s = f ? at(*f) : nullptr;
    if (std::find(warned_ids_.begin(), warned_ids_.end(), id) == warned_ids_.end())
    {
        warned_ids_.push_back(id);
        world().log().warning("localisation", "the " + cur_lang.lang + " table has no word " + std::to_string(id) +
                                                  (s ? "; the fallback table's word is shown" : "; nor has any"));
    }
    return s;
}

void localizator::dump_state(DumpWriter& out) const
{
    out.field("cur_lang", cur_lang.lang);
    out.field("tables", int(localisations.size()));
}

void get_my_text::on_create()
{
    GetMyText();
}

void get_my_text::on_enable()
{
    GetMyText();
}

void get_my_text::GetMyText()
{
    if (!localizator_)
        localizator_ = world().find_component<localizator>();
    if (!txt)
        txt = object().get_component<UiLabel>();
    localizator* holder = localizator_.get();
    UiLabel* label = txt.get();
    // Without a holder (a scene started on its own) or a label the designer's text stays; so it does until the
    // holder has chosen the language, and the next switching on shows the chosen word.
    if (!holder || !label)
        return;
    if (const std::string* s = holder->word(my_id))
        label->text = *s;
}

void register_localisation_components(Registry& r)
{
    r.add<localizator>("localizator").fields([](localizator& c, Fields& f) {
        f.read("auto", c.auto_);
        f.read("forse_lang", c.forse_lang);
        f.read("localisations", c.tables);
        if (c.tables.empty())
            f.fail("localisations", "needs at least one word table");
    });
    r.add<localisation_table>("localisation_table").fields([](localisation_table& c, Fields& f) {
        f.read("lang", c.table.lang);
        f.read("worlds", c.table.worlds);
        if (c.table.lang.empty())
            f.fail("lang", "names the table's language (\"English\")");
        if (c.table.worlds.empty())
            f.fail("worlds", "holds the table's words");
    });
    r.add<get_my_text>("get_my_text").fields([](get_my_text& c, Fields& f) {
        f.read("my_id", c.my_id);
        if (c.my_id < 0)
            f.fail("my_id", "is a word index (0 or more)");
    });
}

} // namespace game
