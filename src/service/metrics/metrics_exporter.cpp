// The HTTP side: prometheus-cpp's Exposer serves /metrics from its own threads, and /healthz on the same listener.
#include "service/metrics_exporter.h"

#include "service_figures.h"

#include <CivetServer.h>
#include <prometheus/exposer.h>
#include <prometheus/registry.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace service
{

namespace
{

constexpr std::string_view source = "metrics";

std::int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// What /healthz reads from the HTTP threads: when the service loop last passed.
struct Health
{
    std::atomic<std::int64_t> last_beat_ns{steady_ns()};
    std::int64_t stall_after_ns = 0;
};

void answer(mg_connection* conn, int status, const char* reason, const std::string& body, bool head,
            const char* extra_header = "")
{
    mg_printf(conn,
              "HTTP/1.1 %d %s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: %zu\r\n"
              "Cache-Control: no-store\r\n%sConnection: close\r\n\r\n",
              status, reason, body.size(), extra_header);
    if (!head)
        mg_write(conn, body.data(), body.size());
}

int answer_health(mg_connection* conn, void* data)
{
    const auto& health = *static_cast<const Health*>(data);
    const char* method = mg_get_request_info(conn)->request_method;
    bool head = std::strcmp(method, "HEAD") == 0;
    if (!head && std::strcmp(method, "GET") != 0)
    {
        answer(conn, 405, "Method Not Allowed", "use GET\n", false, "Allow: GET, HEAD\r\n");
        return 405;
    }
    std::int64_t silent_ns = steady_ns() - health.last_beat_ns.load(std::memory_order_relaxed);
    if (silent_ns <= health.stall_after_ns)
    {
        answer(conn, 200, "OK", "ok", head);
        return 200;
    }
    answer(conn, 503, "Service Unavailable",
           base::format("stalled: the service loop has not run for %.1f s\n", double(silent_ns) * 1e-9), head);
    return 503;
}

} // namespace

struct MetricsExporter::Impl
{
    MetricsDef def;
    base::Log& log;
    // Declared before the exposer, so that its threads have stopped before these go.
    Health health;
    std::shared_ptr<prometheus::Registry> registry = std::make_shared<prometheus::Registry>();
    detail::ServiceFigures figures{*registry};
    std::int64_t last_publish_ns = 0;
    bool published = false;
    std::unique_ptr<prometheus::Exposer> exposer;

    // civetweb gives its context only to init_context, which runs inside the Exposer's constructor on this
    // thread; it is caught there so that /healthz can join the same listener.
    static thread_local const mg_context* starting;

    Impl(const MetricsDef& d, base::Log& l) : def(d), log(l)
    {
        health.stall_after_ns = std::int64_t(def.stall_after * 1e9);
    }
};

thread_local const mg_context* MetricsExporter::Impl::starting = nullptr;

base::Result<std::unique_ptr<MetricsExporter>> MetricsExporter::start(const MetricsDef& def, base::Log& log)
{
    auto impl = std::make_unique<Impl>(def, log);
    CivetCallbacks callbacks;
    callbacks.init_context = [](const mg_context* ctx) { Impl::starting = ctx; };
    Impl::starting = nullptr;
    try
    {
        // Two threads serve every request; without a short read timeout, two idle connections would hold both
        // for the library's default 30 s, and the probes that restart a process on a failed /healthz would fail.
        std::vector<std::string> options = {"listening_ports", def.address, "num_threads", "2", "request_timeout_ms",
                                            "5000"};
        impl->exposer = std::make_unique<prometheus::Exposer>(std::move(options), &callbacks);
    }
    catch (const std::exception&)
    {
        Impl::starting = nullptr;
        return base::Error{"--metrics " + def.address, "", "cannot listen there (is the port in use?)"};
    }
    const mg_context* context = Impl::starting;
    Impl::starting = nullptr;
    if (!context)
        return base::Error{"--metrics " + def.address, "", "the HTTP server did not start"};
    // The exposer's own handler answers /metrics; the health check is a plain handler beside it.
    mg_set_request_handler(const_cast<mg_context*>(context), "/healthz$", answer_health, &impl->health);
    impl->exposer->RegisterCollectable(impl->registry);

    auto exporter = std::unique_ptr<MetricsExporter>(new MetricsExporter(std::move(impl)));
    log.info(source, base::format("metrics on http://%s:%u/metrics, health on /healthz",
                                  def.address.substr(0, def.address.rfind(':')).c_str(), unsigned(exporter->port())));
    return exporter;
}

MetricsExporter::MetricsExporter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

MetricsExporter::~MetricsExporter() = default;

std::uint16_t MetricsExporter::port() const
{
    std::vector<int> ports = impl_->exposer->GetListeningPorts();
    return ports.empty() ? 0 : std::uint16_t(ports.front());
}

void MetricsExporter::beat()
{
    impl_->health.last_beat_ns.store(steady_ns(), std::memory_order_relaxed);
}

bool MetricsExporter::due() const
{
    return !impl_->published || steady_ns() - impl_->last_publish_ns >= std::int64_t(impl_->def.publish_interval * 1e9);
}

void MetricsExporter::publish(const RoomService& service, std::size_t queued_bytes)
{
    impl_->figures.publish(service, queued_bytes);
    impl_->last_publish_ns = steady_ns();
    impl_->published = true;
}

} // namespace service
