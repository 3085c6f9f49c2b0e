// Looking up the words the code shows, through whichever holder of word tables the world has.
#include "core/words.h"

#include "platform/world.h"

namespace game
{

std::string word_text(const platform::World& world, word_id id)
{
    if (word_source* source = world.find_component<word_source>())
        if (const std::string* s = source->word(int(id)))
            return *s;
    for (const run_time_word& w : run_time_words)
        if (w.id == id)
            return std::string(w.english);
    return {};
}

} // namespace game
