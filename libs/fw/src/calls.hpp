#pragma once

// Page calls: one call from one frame, decided by the access rules and answered once.
#include "runtime.hpp"

#include <functional>
#include <fw/access.hpp>
#include <fw/json_text.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace fw {

// The answer to a page call: a JSON value on success, or an error message that the page's promise rejects
// with.
using call_answer = std::function<void(bool ok, std::string json_or_message)>;

// Decides and runs one page call. `args` is the argument value: operations read it as it is, commands get
// its text. `answer` is called exactly once, at once for the framework's operations and whenever the command
// handler answers for commands.
void dispatch_parsed_page_call(runtime& rt, caller const& who, std::string_view name,
                               nlohmann::json const& args, call_answer answer);

// The caller of a page call, from what the platform attests (the web view's labels and the calling frame's
// origin) and the address the page reports for itself. The built-in-content origin is local. A remote
// caller's address is the reported one only when its origin is the attested origin, so a page can describe
// its own path and query but never pose as another origin; otherwise it is the origin's root. An opaque
// origin ("null") gives no address.
caller identify_caller(std::string window, std::string webview, std::string_view origin,
                       std::optional<std::string> const& reported_href);
// The two steps of identify_caller: the caller as the engine attests it, with its origin's root as its
// address, and then the address that the page reports, taken when it lies on that origin.
caller attested_caller(std::string window, std::string webview, std::string_view origin);
void take_reported_address(caller& who, std::string_view reported_href);

// The script that every frame of every document gets before its own scripts: the entry point
// window.__FW_IPC__, whose calls go to the backend's channel address.
std::string internal_page_script();

} // namespace fw
