// The window registry and the window builder: windows join the registry when they are built and leave it when
// they close, and what their pages held is forgotten with the document.
#include "window_registry.hpp"

#include "builtin_content.hpp"
#include "calls.hpp"
#include "menus.hpp"
#include "offline_rule.hpp"
#include "window_state.hpp"

#include <algorithm>
#include <fw/access.hpp>
#include <url/url.hpp>

namespace fw {

namespace {

// The address of an app-relative path on the built-in origin; "index.html" is addressed as the root.
std::string start_address(std::string const& app_path) {
    std::string const root = std::string(backend::builtin_origin()) + "/";
    if (app_path.empty() || app_path == "index.html" || app_path == "/index.html")
        return root;
    auto const base = url::parse(root);
    auto const resolved = base ? url::parse(app_path, &*base) : std::nullopt;
    return resolved ? std::string(resolved->href()) : root;
}

// A lower-case scheme name that no engine loads by itself; the built-in content's own scheme is one it does.
bool is_hook_scheme_name(std::string_view scheme) {
    auto const lower_alpha = [](char c) { return c >= 'a' && c <= 'z'; };
    if (scheme.empty() || !lower_alpha(scheme.front()))
        return false;
    if (!std::ranges::all_of(scheme, [&](char c) {
            return lower_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        }))
        return false;
    std::string_view const builtin = backend::builtin_origin();
    constexpr std::string_view loaded[] = {"http", "https", "ws",   "wss",   "ftp",
                                           "file", "data",  "blob", "about", "javascript"};
    return std::ranges::find(loaded, scheme) == std::end(loaded) &&
           builtin.substr(0, builtin.find(':')) != scheme;
}

// The address as the URL standard writes it when it is an http or https one, which has a host.
std::optional<std::string> web_address(std::string_view address) {
    auto const parsed = url::parse(address);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https"))
        return std::nullopt;
    return std::string(parsed->href());
}

// The unreserved characters of RFC 3986 stay, every other byte is percent-encoded, as encodeURIComponent
// writes an address: the page reads its fragment back with decodeURIComponent.
std::string percent_encoded(std::string_view text) {
    constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char const byte : text) {
        auto const c = static_cast<unsigned char>(byte);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

static_assert(offline_rule::patience == core::offline_patience, "the backends' timer is the rule's patience");

// The window shows its failed-load page, which keeps `retry` (a web address, or empty for none) for its
// Retry and for the retry when connectivity returns: the address to load. A load that the start page began
// (its move to the game) starts over from the start page instead, as the page's own Retry does.
std::string show_notice(open_window& open, std::string const& retry) {
    if (open.on_start_page && !retry.empty()) {
        open.offline.notice_for(open.start);
        open.notice = open.failed_load;
        return open.notice;
    }
    open.offline.notice_for(retry);
    open.notice = retry.empty() ? open.failed_load : open.failed_load + "#" + percent_encoded(retry);
    return open.notice;
}

} // namespace

namespace {

// The origin of a document at `address` as the engine attests it in page calls; the built-in content's own,
// whose scheme the URL standard gives no origin, by name.
std::string origin_of(std::string_view address) {
    auto const parsed = url::parse(address);
    if (!parsed)
        return "null";
    return on_builtin_origin(*parsed) ? std::string(builtin_content_origin()) : parsed->origin();
}

// Sets what the web view's top document holds aside under `key`; its tray icons leave the tray.
void park_page(runtime& rt, std::string const& webview, std::uint64_t key, std::string_view address) {
    parked_document parked{.webview = webview, .key = key, .origin = origin_of(address)};
    for (auto const& l : rt.page_listeners)
        if (l.webview == webview)
            parked.listeners.push_back(l);
    auto const mine = [&](std::optional<std::uint32_t> id) {
        auto const* r = id ? rt.find_resource(*id) : nullptr;
        return r && r->webview == webview ? id : std::nullopt;
    };
    if (auto const* open = rt.find_window(webview))
        parked.window_menu = mine(open->menu);
    parked.app_menu = mine(rt.app_menu);
    for (auto& r : rt.resources)
        if (r.webview == webview) {
            if (auto* tray = std::get_if<tray_entry>(&r.value))
                tray->native.reset();
            parked.resources.push_back(r);
        }
    if (parked.listeners.empty() && parked.resources.empty())
        return;
    if (std::ranges::count(rt.parked, webview, &parked_document::webview) >=
        static_cast<std::ptrdiff_t>(max_parked_documents))
        rt.parked.erase(std::ranges::find(rt.parked, webview, &parked_document::webview));
    rt.parked.push_back(std::move(parked));
}

} // namespace

void forget_page(runtime& rt, std::string_view webview) {
    std::erase_if(rt.page_listeners, [webview](page_listener const& l) { return l.webview == webview; });
    // Tray icons leave the tray as their resources go; the menu bars that the page's menus made go with the
    // refresh.
    std::erase_if(rt.resources, [webview](held_resource const& r) { return r.webview == webview; });
    refresh_menus(rt);
}

window_builder::window_builder(app& application, std::string label, std::string app_path)
    : m_app(&application) {
    m_options.label = std::move(label);
    m_options.app_path = std::move(app_path);
}

window_builder& window_builder::title(std::string title) {
    m_options.title = std::move(title);
    return *this;
}

window_builder& window_builder::inner_size(double width, double height) {
    m_options.inner_size = logical_size{width, height};
    return *this;
}

window_builder& window_builder::min_inner_size(double width, double height) {
    m_options.min_inner_size = logical_size{width, height};
    return *this;
}

window_builder& window_builder::initialization_script(std::string source) {
    m_options.initialization_scripts.push_back(std::move(source));
    return *this;
}

window_builder& window_builder::on_navigation(navigation_hook hook) {
    m_options.on_navigation = std::move(hook);
    return *this;
}

window_builder& window_builder::hook_scheme(std::string scheme) {
    m_options.hook_schemes.push_back(std::move(scheme));
    return *this;
}

window_builder& window_builder::on_download(download_hook hook) {
    m_options.on_download = std::move(hook);
    return *this;
}

window_builder& window_builder::failed_load_page(std::string app_path) {
    m_options.failed_load_page = std::move(app_path);
    return *this;
}

window_builder& window_builder::warm_up_site(std::string address) {
    m_options.warm_up_site = std::move(address);
    return *this;
}

window_builder& window_builder::remember_state() {
    m_options.remember_state = true;
    return *this;
}

result<window> window_builder::build() {
    runtime& rt = *m_app->m_runtime;
    if (m_options.label.empty() || !event_bus::is_valid_name(m_options.label))
        return fail("invalid window label '" + m_options.label + "'");
    if (rt.find_window(m_options.label))
        return fail("a window with the label '" + m_options.label + "' already exists");
    for (auto const& scheme : m_options.hook_schemes)
        if (!is_hook_scheme_name(scheme))
            return fail("'" + scheme + "' cannot be a scheme that ends at the navigation hook");
    if (!m_options.warm_up_site.empty()) {
        auto const site = web_address(m_options.warm_up_site);
        if (!site)
            return fail("'" + m_options.warm_up_site + "' is not an http or https address to warm up");
        m_options.warm_up_site = *site;
    }
    std::string label = m_options.label;
    // Where the window starts: as it was left, where it remembers that, and on the screen as it is now.
    std::string state_file;
    std::optional<backend::window_state> saved;
    if (m_options.remember_state)
        if (auto path = window_state_path(rt, label)) {
            state_file = std::move(*path);
            saved = load_window_state(state_file);
        }
    auto const placed =
        plan_window_start(saved, m_options.inner_size, m_options.min_inner_size, backend::screen_rooms());
    m_options.inner_size = placed.size;
    m_options.min_inner_size = placed.min_size;
    m_options.start_maximized = placed.maximized;
    m_options.start_zoom = placed.zoom;
    if (placed.position)
        m_options.start_position = screen_position{placed.position->x, placed.position->y};
    std::string start = start_address(m_options.app_path);
    std::string failed_load =
        m_options.failed_load_page.empty() ? std::string() : start_address(m_options.failed_load_page);
    // The window's own scripts come first; the page script then finds the page as they left it.
    std::vector<std::string> scripts = std::move(m_options.initialization_scripts);
    m_options.initialization_scripts.clear();
    scripts.push_back(internal_page_script());
    auto created = backend::create_window(rt, std::move(m_options), start, scripts);
    if (!created)
        return std::unexpected(created.error());
    rt.windows.push_back({.label = label,
                          .native = *created,
                          .start = std::move(start),
                          .failed_load = std::move(failed_load),
                          .state_file = std::move(state_file)});
    return window(std::move(label));
}

namespace core {

std::string builtin_address(std::string_view app_path) {
    return start_address(std::string(app_path));
}

std::string failed_load_address(runtime& rt, backend::native_window& window,
                                std::string_view failing_address) {
    auto* open = rt.find_window(window);
    if (!open || open->failed_load.empty())
        return {};
    auto const failing = url::parse(failing_address);
    if (failing && on_builtin_origin(*failing))
        return {};
    return show_notice(*open, web_address(failing_address).value_or(std::string()));
}

void top_load_changed(runtime& rt, backend::native_window& window, top_load event, std::string_view address) {
    auto* open = rt.find_window(window);
    if (!open)
        return;
    auto& rule = open->offline;
    switch (event) {
    case top_load::started:
        rule.navigation_started(std::string(address), offline_rule::clock::now());
        break;
    case top_load::redirected:
        rule.navigation_redirected(std::string(address));
        break;
    case top_load::committed: {
        bool const notice = !open->notice.empty() && address == open->notice;
        rule.committed(notice);
        auto const committed = url::parse(address);
        open->on_start_page = !notice && committed && on_builtin_origin(*committed);
        break;
    }
    case top_load::failed:
        rule.failed();
        break;
    }
}

std::string top_load_overdue(runtime& rt, backend::native_window& window) {
    auto* open = rt.find_window(window);
    if (!open || open->failed_load.empty())
        return {};
    auto const overdue = open->offline.overdue(offline_rule::clock::now());
    if (!overdue)
        return {};
    // A built-in page cannot wait for the network; what is kept for Retry is a web address.
    return show_notice(*open, web_address(*overdue).value_or(std::string()));
}

connectivity_answer connectivity_changed(runtime& rt, backend::native_window& window, bool available) {
    auto* open = rt.find_window(window);
    if (!open)
        return {};
    auto reaction = open->offline.connectivity_changed(available);
    return {.load = std::move(reaction.retry).value_or(std::string()),
            .fail_page_requests = reaction.fail_page_requests};
}

bool takes_download(window_options const& options, url::url const& address) {
    return options.on_download && (address.scheme() == "http" || address.scheme() == "https");
}

void hand_over_download(window_options const& options, url::url const& address) {
    if (takes_download(options, address))
        options.on_download(address);
}

bool gives_operations(runtime const& rt, backend::native_window const& window, std::string_view address) {
    auto const* open = rt.find_window(window);
    auto const target = url::parse(address);
    if (!open || !target)
        return false;
    bool const local = on_builtin_origin(*target);
    // Each window holds one web view, labelled like the window.
    caller const page{.window = open->label,
                      .webview = open->label,
                      .local = local,
                      .address = local ? std::nullopt : target};
    return rt.description.access.grants_any_operation(page);
}

void document_replaced(runtime& rt, backend::native_window& window) {
    // A new top document starts with no listeners or resources; a callback id of the old one must not reach
    // the new one.
    if (auto const* open = rt.find_window(window))
        forget_page(rt, open->label);
}

void document_replaced(runtime& rt, backend::native_window& window, std::uint64_t leaving,
                       std::string_view leaving_address) {
    auto const* open = rt.find_window(window);
    if (!open)
        return;
    std::string const label = open->label;
    park_page(rt, label, leaving, leaving_address);
    forget_page(rt, label);
}

void document_restored(runtime& rt, backend::native_window& window, std::uint64_t key,
                       std::string_view address) {
    auto* open = rt.find_window(window);
    if (!open)
        return;
    std::string const label = open->label;
    auto const found = std::ranges::find_if(
        rt.parked, [&](parked_document const& p) { return p.webview == label && p.key == key; });
    if (found == rt.parked.end())
        return;
    parked_document parked = std::move(*found);
    rt.parked.erase(found);
    // Only the document that left comes back: another document at the same entry, or of another origin,
    // gets nothing of it.
    if (parked.origin != origin_of(address) || parked.origin == "null")
        return;
    for (auto& l : parked.listeners)
        rt.page_listeners.push_back(std::move(l));
    for (auto& r : parked.resources) {
        if (auto* tray = std::get_if<tray_entry>(&r.value)) {
            auto native = backend::create_tray(rt, tray->shown);
            if (!native)
                continue;
            tray->native.reset(*native, [](backend::native_tray* t) { backend::remove_tray(*t); });
        }
        rt.resources.push_back(std::move(r));
    }
    if (parked.window_menu && !open->menu)
        open->menu = parked.window_menu;
    if (parked.app_menu && !rt.app_menu)
        rt.app_menu = parked.app_menu;
    refresh_menus(rt);
}

std::string top_process_ended(runtime& rt, backend::native_window& window) {
    auto* open = rt.find_window(window);
    if (!open)
        return {};
    std::string const label = open->label;
    bool const failed = open->recovery.process_ended() == renderer_recovery::action::show_failed_load_page &&
                        !open->failed_load.empty();
    // A page that keeps ending its process has nothing for the network to bring back.
    std::string address = failed ? show_notice(*open, {}) : open->start;
    // The cached documents of the ended process go with it. Forgetting the page may refresh menus, which must
    // not see `open` again.
    std::erase_if(rt.parked, [&label](parked_document const& p) { return p.webview == label; });
    forget_page(rt, label);
    return address;
}

void window_closing(runtime& rt, backend::native_window& window, backend::window_state const& state) {
    auto const* open = rt.find_window(window);
    // A state that could not be read back is not written: the next start would ignore it anyway.
    if (open && !open->state_file.empty() && read_window_state(write_window_state(state)))
        save_window_state(open->state_file, state);
}

void window_closed(runtime& rt, backend::native_window& window) {
    auto const* open = rt.find_window(window);
    if (!open)
        return;
    // Out of the registry first: forgetting the page refreshes the menu bars of the windows that remain.
    std::string const label = open->label;
    std::erase_if(rt.windows, [&window](open_window const& w) { return w.native == &window; });
    std::erase_if(rt.parked, [&label](parked_document const& p) { return p.webview == label; });
    forget_page(rt, label);
}

} // namespace core

} // namespace fw
