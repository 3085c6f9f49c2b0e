// Fuzzes the input-script parser: any text is a list of commands or an error naming the file and the line.
#include "platform/host/script.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    auto commands = platform::parse_script(text, "fuzz.script");
    if (!commands)
    {
        if (commands.error().where != "fuzz.script")
            std::abort();
        return 0;
    }
    for (const platform::ScriptCommand& c : commands.value())
        if (c.line < 1 || c.seconds < 0)
            std::abort();
    return 0;
}
