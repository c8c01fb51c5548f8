// A tray host for the end-to-end tests: it runs the StatusNotifierItem watcher on the session bus
// (org.kde.StatusNotifierWatcher) and reads every icon that registers, the way a panel does. It writes one
// JSON line on stdout for each thing it sees ({"event":"ready"}, "registered" and "changed" with the icon's
// properties, "unregistered") and takes one JSON command a line on stdin:
//   {"call":"Activate","service":"...","x":1,"y":2}   calls a method of the icon (Activate, ContextMenu, ...)
//   {"menu":"...","id":0}                               reads the icon's menu layout below the entry `id`
//   {"click":"...","id":5}                              sends the menu entry `id` a "clicked" event
// and answers each with a "called", "layout" or "clicked" line. Exits when stdin closes.
#include <cstdio>
#include <gio/gio.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using json = nlohmann::json;

constexpr char const* watcher_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)xml";

struct item {
    std::string bus_name;
    std::string path;
    guint watch = 0;
    guint signals = 0;
};

GDBusConnection* bus = nullptr;
std::map<std::string, item> items; // by the service name it registered with

void say(json const& line) {
    std::fputs((line.dump() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

json to_json(GVariant* value) {
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
        return g_variant_get_boolean(value) != FALSE;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_INT32))
        return g_variant_get_int32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        return g_variant_get_uint32(value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return g_variant_get_string(value, nullptr);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        g_autoptr(GVariant) inner = g_variant_get_variant(value);
        return to_json(inner);
    }
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_BYTESTRING)) {
        gsize size = 0;
        auto const* bytes = static_cast<guchar const*>(g_variant_get_fixed_array(value, &size, 1));
        g_autofree char* text = g_base64_encode(bytes, size);
        return text;
    }
    json out = g_variant_is_of_type(value, G_VARIANT_TYPE("a{s*}")) ? json::object() : json::array();
    for (gsize i = 0; i < g_variant_n_children(value); ++i) {
        g_autoptr(GVariant) child = g_variant_get_child_value(value, i);
        if (out.is_object()) {
            g_autoptr(GVariant) key = g_variant_get_child_value(child, 0);
            g_autoptr(GVariant) entry = g_variant_get_child_value(child, 1);
            out[g_variant_get_string(key, nullptr)] = to_json(entry);
        } else {
            out.push_back(to_json(child));
        }
    }
    return out;
}

void read_properties(std::string const& service, char const* event) {
    auto const found = items.find(service);
    if (found == items.end())
        return;
    g_autoptr(GError) err = nullptr;
    g_autoptr(GVariant) all = g_dbus_connection_call_sync(
        bus, found->second.bus_name.c_str(), found->second.path.c_str(), "org.freedesktop.DBus.Properties",
        "GetAll", g_variant_new("(s)", "org.kde.StatusNotifierItem"), G_VARIANT_TYPE("(a{sv})"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    if (!all) {
        say({{"event", event}, {"service", service}, {"error", err->message}});
        return;
    }
    g_autoptr(GVariant) props = g_variant_get_child_value(all, 0);
    say({{"event", event},
         {"service", service},
         {"bus_name", found->second.bus_name},
         {"properties", to_json(props)}});
}

void item_signal(GDBusConnection*, char const*, char const*, char const*, char const* signal, GVariant*,
                 gpointer data) {
    std::string const service = static_cast<char const*>(data);
    say({{"event", "signal"}, {"service", service}, {"signal", signal}});
    read_properties(service, "changed");
}

void vanished(GDBusConnection*, char const*, gpointer data) {
    std::string const service = static_cast<char const*>(data);
    auto const found = items.find(service);
    if (found == items.end())
        return;
    g_dbus_connection_signal_unsubscribe(bus, found->second.signals);
    g_bus_unwatch_name(found->second.watch);
    items.erase(found);
    say({{"event", "unregistered"}, {"service", service}});
}

gboolean announce(gpointer data) {
    std::string const service = static_cast<char const*>(data);
    g_free(data);
    read_properties(service, "registered");
    return G_SOURCE_REMOVE;
}

void watcher_call(GDBusConnection*, char const* sender, char const*, char const*, char const* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
    char const* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    if (std::string_view(method) != "RegisterStatusNotifierItem") {
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    // A service is a bus name, or an object path on the caller's connection.
    item it;
    it.bus_name = service[0] == '/' ? sender : service;
    it.path = service[0] == '/' ? service : "/StatusNotifierItem";
    std::string const name = service;
    g_dbus_method_invocation_return_value(invocation, nullptr);
    char* key = g_strdup(name.c_str());
    it.watch = g_bus_watch_name_on_connection(bus, it.bus_name.c_str(), G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              nullptr, &vanished, key, &g_free);
    it.signals = g_dbus_connection_signal_subscribe(
        bus, it.bus_name.c_str(), "org.kde.StatusNotifierItem", nullptr, it.path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, &item_signal, g_strdup(name.c_str()), &g_free);
    items[name] = it;
    // Read once the registration has been answered, as a panel does.
    g_idle_add(&announce, g_strdup(name.c_str()));
}

GVariant* watcher_property(GDBusConnection*, char const*, char const*, char const*, char const* name,
                           GError**, gpointer) {
    std::string_view const n = name;
    if (n == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (n == "ProtocolVersion")
        return g_variant_new_int32(0);
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (auto const& [service, it] : items)
        g_variant_builder_add(&list, "s", service.c_str());
    return g_variant_builder_end(&list);
}

GDBusInterfaceVTable const watcher_vtable{&watcher_call, &watcher_property, nullptr, {}};

void command(json const& c) {
    auto const service_of = [&](char const* key) {
        auto const found = items.find(c.at(key).get<std::string>());
        return found == items.end() ? nullptr : &found->second;
    };
    g_autoptr(GError) err = nullptr;
    if (c.contains("call")) {
        auto* it = service_of("service");
        std::string const method = c["call"];
        g_autoptr(GVariant) answer =
            it ? g_dbus_connection_call_sync(bus, it->bus_name.c_str(), it->path.c_str(),
                                             "org.kde.StatusNotifierItem", method.c_str(),
                                             g_variant_new("(ii)", c.value("x", 0), c.value("y", 0)), nullptr,
                                             G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err)
               : nullptr;
        say({{"event", "called"}, {"method", method}, {"ok", answer != nullptr}});
        return;
    }
    if (c.contains("menu") || c.contains("click")) {
        bool const click = c.contains("click");
        auto* it = service_of(click ? "click" : "menu");
        g_autoptr(GVariant) menu_path =
            it ? g_dbus_connection_call_sync(
                     bus, it->bus_name.c_str(), it->path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
                     G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err)
               : nullptr;
        json const path = menu_path ? to_json(menu_path)[0] : json(nullptr);
        g_autoptr(GVariant) answer = nullptr;
        if (path.is_string()) {
            GVariant* args =
                click ? g_variant_new("(isvu)", c.value("id", 0), "clicked", g_variant_new_int32(0), 0u)
                      : g_variant_new("(ii@as)", c.value("id", 0), -1, g_variant_new_strv(nullptr, 0));
            answer = g_dbus_connection_call_sync(bus, it->bus_name.c_str(), path.get<std::string>().c_str(),
                                                 "com.canonical.dbusmenu", click ? "Event" : "GetLayout",
                                                 args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
        }
        say({{"event", click ? "clicked" : "layout"},
             {"path", path},
             {"answer", answer ? to_json(answer) : json(nullptr)},
             {"error", err ? json(err->message) : json(nullptr)}});
    }
}

gboolean read_command(GIOChannel* channel, GIOCondition, gpointer loop) {
    g_autofree char* line = nullptr;
    gsize length = 0;
    GIOStatus const status = g_io_channel_read_line(channel, &line, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }
    if (line) {
        auto const parsed = json::parse(line, nullptr, false);
        if (parsed.is_object())
            command(parsed);
    }
    return G_SOURCE_CONTINUE;
}

} // namespace

int main() {
    g_autoptr(GError) err = nullptr;
    bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!bus) {
        std::fprintf(stderr, "tray_host: no session bus: %s\n", err->message);
        return 3;
    }
    g_autoptr(GDBusNodeInfo) info = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", info->interfaces[0],
                                           &watcher_vtable, nullptr, nullptr, &err)) {
        std::fprintf(stderr, "tray_host: %s\n", err->message);
        return 3;
    }
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
    guint32 reply = 0;
    if (owned)
        g_variant_get(owned, "(u)", &reply);
    if (reply != 1) {
        std::fprintf(stderr, "tray_host: the watcher's name is taken\n");
        return 3;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), &read_command, loop);
    say({{"event", "ready"}});
    g_main_loop_run(loop);
    return 0;
}
