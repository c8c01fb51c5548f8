#pragma once

// The framework's state while an application runs.
#include "backend.hpp"
#include "offline_rule.hpp"
#include "renderer_recovery.hpp"

#include <cstdint>
#include <fw/app.hpp>
#include <fw/content.hpp>
#include <fw/window.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace fw {

class event_bus {
public:
    static bool is_valid_name(std::string_view name) noexcept;
    listener_id listen(std::string_view event, event_handler handler);
    void unlisten(listener_id id);
    void emit(std::string_view event, std::string_view payload) const;

private:
    struct listener {
        listener_id id;
        std::string event;
        event_handler handler;
    };
    std::vector<listener> m_listeners;
    listener_id m_next_id = 1;
};

// A listener that a web view's top document registered: events of its name are delivered to the document's
// callback `handler`, as long as the top document is of the origin that registered it.
struct page_listener {
    listener_id id;
    std::string webview;
    std::string origin;
    std::string event;
    std::uint64_t handler;
};

// A menu, or one entry of a menu, that a page built. Containers (menus and submenus) list their entries by
// resource id; an entry stands in at most one container, so menus are trees and never grow by sharing.
struct menu_entry {
    enum class kind { menu, submenu, item, check, separator, edit };
    kind what = kind::item;
    std::string id; // the page's own identifier
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::optional<backend::accelerator> shortcut;
    std::optional<held_image> icon;
    backend::edit_action edit = backend::edit_action::none;
    std::vector<std::uint32_t> items;
    std::optional<std::uint32_t> parent;  // the container that holds it
    std::optional<std::uint64_t> handler; // the creating document's callback for activations
};

// A tray icon that a page made; the backend's part lives until the resource goes.
struct tray_entry {
    std::string id;
    backend::tray_icon shown;
    std::optional<std::uint32_t> menu; // a menu resource
    std::optional<std::uint64_t> handler;
    std::shared_ptr<backend::native_tray> native;
};

// Something the framework holds for a web view's page, under an id that the page names it by. `origin` is
// the creating document's: events reach only a document of that origin.
struct held_resource {
    std::uint32_t id;
    std::string webview;
    std::variant<held_image, menu_entry, tray_entry> value;
    std::string origin = {};
};

// An open window; each holds one web view with the window's label. `menu` is the resource shown as its
// menu bar. `start` and `failed_load` are the built-in addresses of its start and failed-load pages (the
// latter empty when it has none).
struct open_window {
    std::string label;
    backend::native_window* native = nullptr;
    std::optional<std::uint32_t> menu = {};
    std::string start = {};
    std::string failed_load = {};
    renderer_recovery recovery = {};
    std::string state_file = {}; // where it keeps its state between runs; empty: it keeps none
    offline_rule offline = {};
    std::string notice = {};    // the failed-load page's address as last handed out, with its retry address
    bool on_start_page = false; // the committed document is a built-in page other than that notice
};

// What a top document held when another replaced it, set aside under the backend's name for that document in
// case the engine brings it back from its back-forward cache; `origin` is the document's. Tray icons leave
// the tray meanwhile; `window_menu` and `app_menu` say whether one of its menus was the window's or the
// application's menu bar.
struct parked_document {
    std::string webview;
    std::uint64_t key = 0;
    std::string origin;
    std::vector<page_listener> listeners = {};
    std::vector<held_resource> resources = {};
    std::optional<std::uint32_t> window_menu = {};
    std::optional<std::uint32_t> app_menu = {};
};

// How many documents of one web view are set aside at most; the engine's cache keeps few pages.
inline constexpr std::size_t max_parked_documents = 4;

struct runtime {
    app_description description{};
    content_server content{};
    command_handler commands{};
    setup_hook setup{};
    event_bus events{};
    std::vector<open_window> windows{}; // in the order they were built
    std::vector<page_listener> page_listeners{};
    std::vector<held_resource> resources{};
    std::uint32_t next_page_id = 1;
    std::optional<std::uint32_t> app_menu{}; // the menu bar of every window without one of its own
    std::vector<parked_document> parked{};   // oldest first

    // A new id for a page's listener or resource; ids are never given twice while the application runs.
    std::uint32_t take_page_id() noexcept { return next_page_id++; }

    held_resource* find_resource(std::uint32_t id) noexcept;
    held_resource const* find_resource(std::uint32_t id) const noexcept;
    // The resource `id` when it holds a T, else nullptr.
    template <class T> T* find_resource_as(std::uint32_t id) noexcept {
        held_resource* r = find_resource(id);
        return r ? std::get_if<T>(&r->value) : nullptr;
    }
    template <class T> T const* find_resource_as(std::uint32_t id) const noexcept {
        held_resource const* r = find_resource(id);
        return r ? std::get_if<T>(&r->value) : nullptr;
    }

    open_window const* find_window(std::string_view label) const noexcept;
    open_window const* find_window(backend::native_window const& native) const noexcept;
    open_window* find_window(backend::native_window const& native) noexcept;
};

} // namespace fw
