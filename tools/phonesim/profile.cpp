#include "profile.h"

namespace phonesim {

Profile fast_profile()
{
    return Profile {};
}

Profile real_profile()
{
    Profile p;
    p.name = "real";
    p.animation_seconds = 0.3;
    p.fling = true;
    p.java_tool_seconds = 0.4;
    p.native_tool_seconds = 0.02;
    p.dump_quiet_seconds = 1.0;
    p.dump_walk_seconds = 0.3;
    p.server_quiet_seconds = 0.5;
    p.source_base_seconds = 0.1;
    p.source_seconds_per_kb = 0.002;
    p.server_action_seconds = 0.05;
    p.fixed_root_timeout = true;
    p.real_account = true;
    return p;
}

std::optional<Profile> profile_named(const std::string& name)
{
    if (name == "fast")
        return fast_profile();
    if (name == "real")
        return real_profile();
    return std::nullopt;
}

} // namespace phonesim
