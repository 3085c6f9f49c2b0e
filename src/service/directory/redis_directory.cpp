// The Redis room directory: requests from the service's thread go through a queue to the directory's own thread,
// which talks to Redis with blocking calls under a short timeout; the answers come back through another queue.
#include "service/redis_directory.h"

#include <hiredis/hiredis.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

namespace service
{

namespace
{

using Clock = std::chrono::steady_clock;

// A room's key is written only when it is free or already ours, so two processes never both believe they hold
// a name. An entry of an earlier run at our own address is ours too: that run is dead, since we hold its port,
// and redirecting to ourselves would only bounce the player. A nil answer: the room is ours now; a string: the
// current holder's value.
constexpr const char* claim_script = R"lua(
local cur = redis.call('GET', KEYS[2])
if cur then
  local owner, address = string.match(cur, '^([^\n]*)\n([^\n]*)')
  if owner ~= ARGV[1] and address ~= ARGV[4] then return cur end
end
redis.call('SET', KEYS[2], ARGV[2], 'PX', ARGV[3])
local t = redis.call('TIME')
redis.call('ZADD', KEYS[1], t[1] * 1000 + math.floor(t[2] / 1000) + tonumber(ARGV[3]), KEYS[2])
return false
)lua";

// The heartbeat: every room of this process written again with a fresh expiry, unless another process holds its
// name (both created it while Redis was away); those keys come back as lost.
constexpr const char* refresh_script = R"lua(
local t = redis.call('TIME')
local expires = t[1] * 1000 + math.floor(t[2] / 1000) + tonumber(ARGV[2])
local lost = {}
for i = 2, #KEYS do
  local cur = redis.call('GET', KEYS[i])
  local owner, address
  if cur then owner, address = string.match(cur, '^([^\n]*)\n([^\n]*)') end
  if cur and owner ~= ARGV[1] and address ~= ARGV[3] then
    lost[#lost + 1] = KEYS[i]
  else
    redis.call('SET', KEYS[i], ARGV[i + 2], 'PX', ARGV[2])
    redis.call('ZADD', KEYS[1], expires, KEYS[i])
  end
end
return lost
)lua";

constexpr const char* release_script = R"lua(
for i = 2, #KEYS do
  local cur = redis.call('GET', KEYS[i])
  if cur and string.match(cur, '^[^\n]*') == ARGV[1] then
    redis.call('DEL', KEYS[i])
    redis.call('ZREM', KEYS[1], KEYS[i])
  end
end
return 0
)lua";

// Every live room as key, value, key, value...; index entries past their expiry are dropped on the way.
constexpr const char* list_script = R"lua(
local t = redis.call('TIME')
redis.call('ZREMRANGEBYSCORE', KEYS[1], '-inf', t[1] * 1000 + math.floor(t[2] / 1000))
local keys = redis.call('ZRANGE', KEYS[1], 0, -1)
local out = {}
for i = 1, #keys do
  local v = redis.call('GET', keys[i])
  if v then
    out[#out + 1] = keys[i]
    out[#out + 1] = v
  end
end
return out
)lua";

struct ReplyFree
{
    void operator()(redisReply* r) const { freeReplyObject(r); }
};
using Reply = std::unique_ptr<redisReply, ReplyFree>;

struct ContextFree
{
    void operator()(redisContext* c) const { redisFree(c); }
};
using Context = std::unique_ptr<redisContext, ContextFree>;

timeval to_timeval(double seconds)
{
    auto us = static_cast<long>(seconds * 1e6);
    return timeval{us / 1000000, us % 1000000};
}

// Tells this run from an earlier one at the same address; unique, not secret.
std::string make_owner(const std::string& address)
{
    std::random_device random;
    std::string owner = address + "/";
    static constexpr char hex[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        owner += hex[random() & 15];
    return owner;
}

struct Request
{
    enum class Kind : std::uint8_t
    {
        claim,
        release,
    } kind;
    RoomKey key;
};

double seconds_between(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

struct RedisDirectory::Impl
{
    RedisDirectoryDef def;
    std::string owner;
    std::string where; // "redis://HOST:PORT" for the log

    mutable std::mutex mutex;
    std::condition_variable wake;
    // Guarded by `mutex`.
    std::deque<Request> requests;
    std::optional<std::vector<ListedRoom>> to_publish;
    DirectoryNews news;
    bool stopping = false;

    // The directory thread's own.
    Context redis;
    std::vector<ListedRoom> own; // as last published
    bool ever_connected = false;
    bool down_reported = false;
    Clock::time_point down_since;
    Clock::time_point last_summary;
    Clock::time_point next_connect;
    Clock::time_point next_heartbeat;
    Clock::time_point next_read;
    std::size_t local_claims = 0; // claims answered "unavailable" during this outage
    std::string last_refusal;     // the last error Redis answered, and when it was logged
    Clock::time_point last_refusal_at;
    std::thread thread;

    // ---- the service's side ----

    void push(Request r)
    {
        {
            std::lock_guard lock(mutex);
            requests.push_back(std::move(r));
        }
        wake.notify_one();
    }

    // ---- the directory thread ----

    void tell(base::LogLevel level, std::string line)
    {
        std::lock_guard lock(mutex);
        news.lines.emplace_back(level, std::move(line));
    }

    void answer(ClaimAnswer a)
    {
        std::lock_guard lock(mutex);
        news.claims.push_back(std::move(a));
    }

    void went_down(const std::string& why, Clock::time_point now)
    {
        redis.reset();
        next_connect = now + std::chrono::milliseconds(long(def.heartbeat_s * 1000));
        if (down_reported)
            return;
        down_reported = true;
        down_since = last_summary = now;
        local_claims = 0;
        tell(base::LogLevel::warning,
             base::format("directory %s unavailable (%s): serving the rooms held here and creating new rooms "
                          "here until it is back",
                          where.c_str(), why.c_str()));
        // Other processes' rooms are not known any more; a stale list would send players to rooms that are gone.
        std::lock_guard lock(mutex);
        news.listing = std::vector<ListedRoom>{};
    }

    std::string error_text() const
    {
        return redis && redis->err ? std::string(redis->errstr) : std::string("no answer");
    }

    bool connect(Clock::time_point now)
    {
        if (redis)
            return true;
        if (now < next_connect)
            return false;
        timeval tv = to_timeval(def.timeout_s);
        Context c(redisConnectWithTimeout(def.redis.host.c_str(), def.redis.port, tv));
        if (!c || c->err)
        {
            std::string why = c ? c->errstr : "out of memory";
            went_down(why, now);
            return false;
        }
        redisSetTimeout(c.get(), tv);
        redis = std::move(c);
        if (down_reported)
            tell(base::LogLevel::info,
                 base::format("directory back after %.1f s (%zu new rooms were created here meanwhile); the rooms "
                              "held here are registered again",
                              seconds_between(down_since, now), local_claims));
        else if (!ever_connected)
            tell(base::LogLevel::info, base::format("directory %s: rooms of this process are listed as %s",
                                                    where.c_str(), def.public_address.c_str()));
        ever_connected = true;
        down_reported = false;
        next_heartbeat = next_read = now;
        return true;
    }

    /// One EVAL; nullptr (and Redis counted as down) when the call fails on the connection.
    Reply eval(const char* script, const std::vector<std::string>& keys, const std::vector<std::string>& args)
    {
        std::vector<const char*> argv;
        std::vector<std::size_t> lengths;
        std::string count = std::to_string(keys.size());
        auto add = [&](const std::string& s) {
            argv.push_back(s.data());
            lengths.push_back(s.size());
        };
        std::string eval_word = "EVAL";
        std::string body = script;
        add(eval_word);
        add(body);
        add(count);
        for (const std::string& k : keys)
            add(k);
        for (const std::string& a : args)
            add(a);
        Reply r(static_cast<redisReply*>(redisCommandArgv(redis.get(), int(argv.size()), argv.data(), lengths.data())));
        if (!r)
        {
            went_down(error_text(), Clock::now());
            return nullptr;
        }
        if (r->type == REDIS_REPLY_ERROR)
        {
            // Redis is there but refuses (still loading, out of memory...): not an outage, and not worth a line
            // at every heartbeat either.
            std::string why(r->str, r->len);
            Clock::time_point now = Clock::now();
            if (why != last_refusal || seconds_between(last_refusal_at, now) >= def.summary_interval_s)
            {
                tell(base::LogLevel::error, "directory: Redis refused a call: " + why);
                last_refusal = why;
                last_refusal_at = now;
            }
            return nullptr;
        }
        return r;
    }

    std::string expiry_ms() const { return std::to_string(static_cast<long long>(def.expiry_s * 1000)); }

    void claim(const RoomKey& key)
    {
        ClaimAnswer a{key, ClaimAnswer::Outcome::unavailable, {}};
        if (redis)
        {
            ListedRoom fresh{key, owner, def.public_address, 0, 0};
            Reply r = eval(claim_script, {index_key(), room_key(key)},
                           {owner, room_value(fresh), expiry_ms(), def.public_address});
            if (r && r->type == REDIS_REPLY_NIL)
                a.outcome = ClaimAnswer::Outcome::ours;
            else if (r && r->type == REDIS_REPLY_STRING)
            {
                auto held = parse_room_value(key, std::string_view(r->str, r->len));
                if (held)
                {
                    a.outcome = ClaimAnswer::Outcome::held;
                    a.address = held.value().address;
                }
                else
                    tell(base::LogLevel::warning,
                         "directory: the entry of room '" + key.name + "' is unreadable (" + held.error().text() +
                             "); the room is created here");
            }
        }
        if (a.outcome == ClaimAnswer::Outcome::unavailable)
            ++local_claims;
        answer(std::move(a));
    }

    void release(const std::vector<RoomKey>& keys)
    {
        // Gone from the heartbeat at once, even before the service's next publish says so.
        std::erase_if(own, [&](const ListedRoom& r) { return std::find(keys.begin(), keys.end(), r.key) != keys.end(); });
        if (!redis || keys.empty())
            return;
        std::vector<std::string> k{index_key()};
        for (const RoomKey& key : keys)
            k.push_back(room_key(key));
        eval(release_script, k, {owner});
    }

    void heartbeat()
    {
        if (own.empty())
            return;
        std::vector<std::string> keys{index_key()};
        std::vector<std::string> args{owner, expiry_ms(), def.public_address};
        for (ListedRoom r : own)
        {
            r.address = def.public_address;
            keys.push_back(room_key(r.key));
            args.push_back(room_value(r));
        }
        Reply reply = eval(refresh_script, keys, args);
        if (!reply || reply->type != REDIS_REPLY_ARRAY)
            return;
        std::vector<RoomKey> lost;
        for (std::size_t i = 0; i < reply->elements; ++i)
        {
            const redisReply* e = reply->element[i];
            if (e->type != REDIS_REPLY_STRING)
                continue;
            if (auto key = parse_room_key(std::string_view(e->str, e->len)))
                lost.push_back(std::move(*key));
        }
        if (lost.empty())
            return;
        // Not ours: not written again, so the other holder's entry stays.
        std::erase_if(own, [&](const ListedRoom& r) { return std::find(lost.begin(), lost.end(), r.key) != lost.end(); });
        std::lock_guard lock(mutex);
        for (RoomKey& key : lost)
            news.lost.push_back(std::move(key));
    }

    void read_listing()
    {
        Reply reply = eval(list_script, {index_key()}, {});
        if (!reply || reply->type != REDIS_REPLY_ARRAY)
            return;
        std::vector<ListedRoom> rooms;
        std::size_t unreadable = 0;
        for (std::size_t i = 0; i + 1 < reply->elements; i += 2)
        {
            const redisReply* k = reply->element[i];
            const redisReply* v = reply->element[i + 1];
            if (k->type != REDIS_REPLY_STRING || v->type != REDIS_REPLY_STRING)
                continue;
            auto key = parse_room_key(std::string_view(k->str, k->len));
            auto room = key ? parse_room_value(*key, std::string_view(v->str, v->len))
                            : base::Result<ListedRoom>(base::Error{"", "", "bad key"});
            if (room)
                rooms.push_back(std::move(room.value()));
            else
                ++unreadable;
        }
        if (unreadable > 0)
            tell(base::LogLevel::warning,
                 base::format("directory: %zu unreadable entries left out of the room list", unreadable));
        std::sort(rooms.begin(), rooms.end(), [](const ListedRoom& a, const ListedRoom& b) { return a.key < b.key; });
        std::lock_guard lock(mutex);
        news.listing = std::move(rooms);
    }

    void summarise(Clock::time_point now)
    {
        if (!down_reported || seconds_between(last_summary, now) < def.summary_interval_s)
            return;
        last_summary = now;
        tell(base::LogLevel::warning,
             base::format("directory %s still unavailable after %.0f s; %zu new rooms created here meanwhile",
                          where.c_str(), seconds_between(down_since, now), local_claims));
    }

    void run()
    {
        std::unique_lock lock(mutex);
        while (true)
        {
            // Connected, the next write or read is due; away, the next try to connect.
            Clock::time_point due = redis ? std::min(next_heartbeat, next_read) : next_connect;
            wake.wait_until(lock, due, [&] { return stopping || !requests.empty() || Clock::now() >= due; });
            std::deque<Request> work = std::move(requests);
            requests.clear();
            bool published = to_publish.has_value();
            if (published)
            {
                own = std::move(*to_publish);
                to_publish.reset();
            }
            bool stop = stopping;
            lock.unlock();

            Clock::time_point now = Clock::now();
            // The service publishes at a bounded rate; a new room or member count is written at once.
            if (published)
                next_heartbeat = now;
            connect(now);
            std::vector<RoomKey> released;
            for (Request& r : work)
            {
                if (r.kind == Request::Kind::claim)
                    claim(r.key);
                else
                    released.push_back(std::move(r.key));
            }
            release(released);
            if (stop)
            {
                // Going away on purpose: the rooms leave the list now instead of at their expiry.
                std::vector<RoomKey> all;
                for (const ListedRoom& r : own)
                    all.push_back(r.key);
                release(all);
                return;
            }
            now = Clock::now();
            if (redis && now >= next_heartbeat)
            {
                next_heartbeat = now + std::chrono::milliseconds(long(def.heartbeat_s * 1000));
                heartbeat();
            }
            if (redis && now >= next_read)
            {
                next_read = now + std::chrono::milliseconds(long(def.read_interval_s * 1000));
                read_listing();
            }
            if (!redis)
            {
                // Nothing is due while Redis is away but the next connect.
                next_heartbeat = next_read = next_connect;
                summarise(now);
            }
            lock.lock();
        }
    }
};

base::Result<std::unique_ptr<RedisDirectory>> RedisDirectory::start(const RedisDirectoryDef& def)
{
    if (auto address = parse_host_port(def.public_address); !address)
        return base::Error{"--public-address", "", address.error().text()};
    if (def.expiry_s <= def.heartbeat_s)
        return base::Error{"directory", "", "the expiry must be longer than the heartbeat"};
    auto impl = std::make_unique<Impl>();
    impl->def = def;
    impl->owner = make_owner(def.public_address);
    impl->where = "redis://" + def.redis.host + ":" + std::to_string(def.redis.port);
    Impl* p = impl.get();
    impl->thread = std::thread([p] { p->run(); });
    return std::unique_ptr<RedisDirectory>(new RedisDirectory(std::move(impl)));
}

RedisDirectory::RedisDirectory(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

RedisDirectory::~RedisDirectory()
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->wake.notify_one();
    impl_->thread.join();
}

const std::string& RedisDirectory::owner() const
{
    return impl_->owner;
}

void RedisDirectory::claim(const RoomKey& key)
{
    impl_->push(Request{Request::Kind::claim, key});
}

void RedisDirectory::publish(std::vector<ListedRoom> rooms)
{
    {
        std::lock_guard lock(impl_->mutex);
        impl_->to_publish = std::move(rooms);
    }
    impl_->wake.notify_one();
}

void RedisDirectory::release(const RoomKey& key)
{
    impl_->push(Request{Request::Kind::release, key});
}

DirectoryNews RedisDirectory::poll()
{
    std::lock_guard lock(impl_->mutex);
    DirectoryNews out = std::move(impl_->news);
    impl_->news = {};
    return out;
}

} // namespace service
