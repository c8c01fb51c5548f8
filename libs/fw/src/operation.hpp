#pragma once

// One operation call as its handler sees it: the call that the access rules have let through, and the
// handler's type.
#include <fw/error.hpp>
#include <nlohmann/json_fwd.hpp>
#include <string_view>

namespace fw {

struct runtime;
struct caller;

// `args` is the argument object, parsed once by the channel.
struct operation_call {
    runtime& rt;
    caller const& who;
    std::string_view name;
    nlohmann::json const& args;
};

// Answers a call with a JSON value or an error text; an argument that does not fit throws bad_arguments
// (arguments.hpp), which the call answers as "invalid args for <name>: <message>".
using operation_handler = result<nlohmann::json> (*)(operation_call const&);

} // namespace fw
