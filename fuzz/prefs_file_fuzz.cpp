// Fuzzes the preferences reader: any prefs.json loads (a bad one set aside), and what loads saves and reads back.
#include "file_fixture.h"

#include "base/log.h"
#include "platform/storage.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Folder folder;
    static platform::Log log = [] {
        platform::Log l;
        l.set_sink([](platform::LogLevel, std::string_view, std::string_view) {});
        return l;
    }();
    std::string path = folder.write("prefs.json", data, size);
    std::string name;
    {
        auto prefs = platform::Preferences::load(path, log);
        name = prefs->get_string("PLayerName", "\x01");
        prefs->set_int("FuzzMark", 7);
        if (!prefs->save())
            std::abort();
    }
    // A file we wrote ourselves is always readable, and keeps what the first read found.
    std::filesystem::remove(path + ".bad");
    auto again = platform::Preferences::load(path, log);
    if (std::filesystem::exists(path + ".bad") || again->get_int("FuzzMark") != 7 ||
        again->get_string("PLayerName", "\x01") != name)
        std::abort();
    return 0;
}
