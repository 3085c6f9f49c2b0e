// The chat: lines go out to the room and come back as rows that age out of the panel one at a time.
#include "core/main_menu.h"

#include "net/net_view.h"

#include "platform/ui.h"
#include "platform/world.h"

namespace game
{

using namespace platform;

namespace
{
constexpr std::uint8_t chat_code = 8;
/// Rows the panel holds at most; beyond that the oldest goes at once.
constexpr std::size_t max_rows = 12;
/// Lines a member may send in a burst, and how many seconds earn one more: faster than anybody types.
constexpr float chat_burst = 5;
constexpr float seconds_per_line = 1.0f;

/// The line as plain text: control characters (new lines, tabs, escapes) become spaces.
std::string plain_text(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

void set_label(SceneObject& row, const char* child, const std::string& text)
{
    if (SceneObject* o = row.find_child(child))
        if (UiLabel* l = o->get_component<UiLabel>())
            l->text = text;
}
} // namespace

void main_menu::OpenChatInput()
{
    UiTextInput* input = chat_input.get();
    if (!input)
        return;
    input->object().set_active(true);
    world().ui().type_text(input->object(), input->text);
}

void main_menu::EnterToChatEnded(const std::string& s)
{
    SayToChat(s);
    if (UiTextInput* input = chat_input.get())
    {
        input->text = "";
        // The line closes once it is sent; the chat button opens it again.
        input->object().set_active(false);
    }
}

void main_menu::SayToChat(const std::string& m)
{
    world().net().raise_event(chat_code, Value(m));
}

void main_menu::MessageFromLan(int owner, const std::string& s)
{
    if (!chat_allowed(owner))
        return;
    SceneObject* root = chat_root.get();
    if (!root || !chat_unit)
        return;
    auto made = world().instantiate(*chat_unit, {}, Quat::identity(), root);
    if (!made.ok())
    {
        world().log().error("chat", "chat row: " + made.error().text());
        return;
    }
    SceneObject& row = *made.value();
    std::string n = "name";
    for (const auto& ref : all_players)
        if (const net_view* v = ref.get(); v && v->net_id == owner)
            n = v->net_name;
    set_label(row, "name", plain_text(n) + " :");
    set_label(row, "mess", plain_text(s));
    chat_massages.emplace_back(row);
    while (chat_massages.size() > max_rows)
    {
        if (SceneObject* o = chat_massages.front().get())
            world().destroy(*o);
        chat_massages.erase(chat_massages.begin());
    }
}

void main_menu::ClearChat(bool all)
{
    if (all)
        chat_allowances_.clear();
    if (chat_massages.empty())
        return;
    if (all)
    {
        for (auto& row : chat_massages)
            if (SceneObject* o = row.get())
                world().destroy(*o);
        chat_massages.clear();
        // A line that arrives into the empty panel gets its whole period.
        chat_timer = 0;
        return;
    }
    chat_timer += world().time().delta();
    if (chat_timer >= chat_time_clear)
    {
        chat_timer = 0;
        if (SceneObject* o = chat_massages.front().get())
            world().destroy(*o);
        chat_massages.erase(chat_massages.begin());
    }
}

bool main_menu::chat_allowed(int sender)
{
    double now = world().time().time();
    chat_allowance* a = nullptr;
    for (auto& c : chat_allowances_)
        if (c.member == sender)
            a = &c;
    if (!a)
        a = &chat_allowances_.emplace_back(chat_allowance{sender, chat_burst, now, false});
    a->lines = std::min(chat_burst, a->lines + float(now - a->since) / seconds_per_line);
    a->since = now;
    if (a->lines < 1)
    {
        if (!a->dropping)
            world().log().warning("chat", format("member %d sends lines faster than anybody types; the surplus is "
                                                 "not shown",
                                                 sender));
        a->dropping = true;
        return false;
    }
    a->lines -= 1;
    a->dropping = false;
    return true;
}

} // namespace game
