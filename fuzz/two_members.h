// Two game worlds in one level on the in-memory room service, each with its character spawned: the stage on which
// the room-traffic fuzz targets play outside content to a member.
#pragma once

#include "support/multi_world.h"

#include "base/log.h"

#include <cstdlib>
#include <memory>

namespace fuzz
{

class TwoMembers
{
public:
    /// Member 0 receives, member 1 sends; both have spawned in "courtyard".
    test::MultiWorld& stage()
    {
        // The worlds carry what earlier inputs did to them; a fresh pair now and then keeps every input meeting
        // characters to act on without paying the entry for each one.
        if (!worlds_ || ++runs_ > 200)
            reset();
        return *worlds_;
    }

private:
    void reset()
    {
        worlds_.reset();
        worlds_ = std::make_unique<test::MultiWorld>();
        worlds_->add();
        worlds_->add();
        for (std::size_t i = 0; i < 2; ++i)
        {
            worlds_->world(i).log().set_sink([](platform::LogLevel, std::string_view, std::string_view) {});
            if (!worlds_->enter_and_spawn(i, "courtyard"))
                std::abort();
        }
        runs_ = 0;
    }

    std::unique_ptr<test::MultiWorld> worlds_;
    int runs_ = 0;
};

} // namespace fuzz
