// The room directory in Redis: a thread of its own does every Redis call, so the service's loop never waits.
#pragma once

#include "base/result.h"
#include "service/directory.h"
#include "service/directory_keys.h"

#include <memory>
#include <string>

namespace service
{

struct RedisDirectoryDef
{
    HostPort redis;             ///< Where Redis listens.
    std::string public_address; ///< "HOST:PORT" clients are redirected to for this process's rooms.
    double heartbeat_s = 1;     ///< Every this often, this process's rooms are written again.
    double expiry_s = 5;        ///< A room not written again this long leaves the directory (a dead process).
    double read_interval_s = 0.5; ///< Every process's rooms are read at most this often.
    double timeout_s = 0.5;     ///< One Redis call (or connect) taking longer counts as Redis unavailable.
    double summary_interval_s = 30; ///< While Redis stays unavailable, one line this often.
};

/// Redis may be down when this starts or go away later: the service then keeps serving and creates rooms here
/// (claims answer "unavailable"), and the rooms are registered again when Redis is back.
class RedisDirectory final : public Directory
{
public:
    /// Starts the directory's thread; fails only on a bad public address. Redis need not be up.
    [[nodiscard]] static base::Result<std::unique_ptr<RedisDirectory>> start(const RedisDirectoryDef& def);
    /// Takes this process's rooms out of the directory (when Redis is there) and stops the thread.
    ~RedisDirectory() override;
    RedisDirectory(const RedisDirectory&) = delete;
    RedisDirectory& operator=(const RedisDirectory&) = delete;

    [[nodiscard]] const std::string& owner() const override;
    void claim(const RoomKey& key) override;
    void publish(std::vector<ListedRoom> rooms) override;
    void release(const RoomKey& key) override;
    [[nodiscard]] DirectoryNews poll() override;

private:
    struct Impl;
    explicit RedisDirectory(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace service
