// Fuzzes the net.json reader: any file is a setting or an error naming the file, never a crash.
#include "file_fixture.h"

#include "platform/host/service_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz::Folder folder;
    std::string path = folder.write("net.json", data, size);
    auto settings = platform::read_net_settings(path);
    if (!settings)
    {
        if (settings.error().where != path)
            std::abort();
        return 0;
    }
    // What it accepts must also be something the command line accepts.
    if (settings.value())
    {
        const platform::ServiceAddress& a = *settings.value();
        auto again = platform::parse_service_address(a.host + ":" + std::to_string(a.port));
        if (!again || !(again.value() == a))
            std::abort();
    }
    return 0;
}
