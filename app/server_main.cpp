// arena-server: parses the options, runs the room service over ENet until SIGINT or SIGTERM.
#include "server_options.h"

#include "base/log.h"
#include "service/enet_server.h"
#include "service/metrics_exporter.h"
#include "service/redis_directory.h"

#include <csignal>
#include <ctime>
#include <cstdio>
#include <string_view>
#include <vector>

namespace
{

const char* level_name(base::LogLevel level)
{
    switch (level)
    {
    case base::LogLevel::debug: return "debug";
    case base::LogLevel::info: return "info";
    case base::LogLevel::warning: return "warning";
    case base::LogLevel::error: return "error";
    }
    return "?";
}

// An operator reads these lines later: each one carries its UTC time.
void timestamped_line(base::LogLevel level, std::string_view source, std::string_view line)
{
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    std::tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
    std::fprintf(stderr, "%s.%03ldZ [%s] %.*s: %.*s\n", stamp, now.tv_nsec / 1000000, level_name(level),
                 int(source.size()), source.data(), int(line.size()), line.data());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    auto options = service::parse_server_options(args);
    if (!options)
    {
        std::fprintf(stderr, "arena-server: %s\n\n%s", options.error().text().c_str(), service::server_usage().c_str());
        return 2;
    }
    if (options->help)
    {
        std::fputs(service::server_usage().c_str(), stdout);
        return 0;
    }

    // The signals are taken synchronously in the loop below, so no handler and no global flag are needed.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    base::Log log;
    log.set_sink(timestamped_line);
    // Declared first so that it goes last: the server hands its rooms back to it while it shuts down.
    std::unique_ptr<service::RedisDirectory> directory;
    auto server = service::EnetServer::create(options->server, log);
    if (!server)
    {
        log.error("service", server.error().text());
        return 1;
    }
    if (options->directory)
    {
        service::RedisDirectoryDef def = *options->directory;
        if (def.public_address.empty())
            def.public_address = options->server.bind + ":" + std::to_string(server.value()->port());
        auto started = service::RedisDirectory::start(def);
        if (!started)
        {
            log.error("service", started.error().text());
            return 2;
        }
        directory = std::move(started.value());
        server.value()->use_directory(*directory);
    }

    std::unique_ptr<service::MetricsExporter> metrics;
    if (!options->metrics.empty())
    {
        auto started = service::MetricsExporter::start({.address = options->metrics}, log);
        if (!started)
        {
            log.error("metrics", started.error().text());
            return 1;
        }
        metrics = std::move(started.value());
    }

    const std::timespec no_wait{0, 0};
    int signal = -1;
    while (signal < 0)
    {
        service::EnetServer& s = *server.value();
        s.poll(50);
        if (metrics)
        {
            metrics->beat();
            if (metrics->due())
                metrics->publish(s.service(), s.queued_bytes());
        }
        signal = sigtimedwait(&stop_signals, nullptr, &no_wait);
    }
    log.info("service", signal == SIGINT ? "stopping on SIGINT" : "stopping on SIGTERM");
    server.value().reset();
    return 0;
}
