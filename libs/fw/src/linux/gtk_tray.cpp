// Tray icons on Linux: the StatusNotifierItem interface over GDBus, registered with the watcher that tray
// hosts run on the session bus (org.kde.StatusNotifierWatcher). Each icon has a connection of its own, so
// that its bus name and object stand for it alone and closing the connection takes it out of every host.
// A tray icon's menu is exported with the com.canonical.dbusmenu interface that hosts read menus with.
#include "gtk_internal.hpp"

#include <unistd.h>

namespace fw::backend {

namespace {

constexpr char const* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr char const* item_path = "/StatusNotifierItem";
constexpr char const* menu_path = "/MenuBar";

constexpr char const* interfaces_xml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  </interface>
</node>)xml";

GDBusNodeInfo* interfaces() {
    static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(interfaces_xml, nullptr);
    return info;
}

} // namespace

struct native_tray {
    runtime* rt = nullptr;
    g_ptr<GDBusConnection> bus;
    std::string name;
    guint item_object = 0;
    guint menu_object = 0;
    tray_icon shown;
    guint32 revision = 1;
};

namespace {

GVariant* pixmaps(std::optional<held_image> const& icon) {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
    if (icon) {
        // ARGB32 in network byte order.
        std::vector<std::uint8_t> argb(icon->rgba.size());
        for (std::size_t i = 0; i + 3 < icon->rgba.size(); i += 4) {
            argb[i] = icon->rgba[i + 3];
            argb[i + 1] = icon->rgba[i];
            argb[i + 2] = icon->rgba[i + 1];
            argb[i + 3] = icon->rgba[i + 2];
        }
        g_variant_builder_add(&list, "(ii@ay)", static_cast<gint32>(icon->width),
                              static_cast<gint32>(icon->height),
                              g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    }
    return g_variant_builder_end(&list);
}

bool shows_menu(tray_icon const& icon) {
    return icon.items.has_value();
}

GVariant* item_property(native_tray const& tray, std::string_view name) {
    tray_icon const& icon = tray.shown;
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(core::identifier(*tray.rt).c_str());
    if (name == "Title")
        return g_variant_new_string(icon.title.c_str());
    if (name == "Status")
        return g_variant_new_string(icon.visible ? "Active" : "Passive");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconPixmap")
        return pixmaps(icon.icon);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return pixmaps(std::nullopt);
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName")
        return g_variant_new_string("");
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", pixmaps(std::nullopt), icon.title.c_str(),
                             icon.tooltip.c_str());
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(shows_menu(icon) && icon.menu_on_left_click);
    if (name == "Menu")
        return g_variant_new_object_path(shows_menu(icon) ? menu_path : "/");
    return nullptr;
}

// The menu's entries by id: the root is 0, every other entry its resource id.
menu_item const* find_item(std::vector<menu_item> const& items, std::uint32_t id) {
    for (auto const& item : items) {
        if (item.rid == id)
            return &item;
        if (auto const* below = find_item(item.items, id))
            return below;
    }
    return nullptr;
}

GVariant* menu_properties(menu_item const* item) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (!item) {
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
        return g_variant_builder_end(&props);
    }
    if (item->kind == menu_item_kind::separator) {
        g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        return g_variant_builder_end(&props);
    }
    g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item->text.c_str()));
    g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item->enabled));
    if (item->kind == menu_item_kind::check) {
        g_variant_builder_add(&props, "{sv}", "toggle-type", g_variant_new_string("checkmark"));
        g_variant_builder_add(&props, "{sv}", "toggle-state", g_variant_new_int32(item->checked ? 1 : 0));
    }
    if (item->kind == menu_item_kind::submenu)
        g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&props);
}

GVariant* menu_layout(std::uint32_t id, menu_item const* item, std::vector<menu_item> const& items,
                      int depth) {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0)
        for (auto const& child : items)
            g_variant_builder_add(&children, "v", menu_layout(child.rid, &child, child.items, depth - 1));
    return g_variant_new("(i@a{sv}av)", static_cast<gint32>(id), menu_properties(item), &children);
}

void answer_menu_call(native_tray& tray, char const* method, GVariant* parameters,
                      GDBusMethodInvocation* invocation) {
    std::vector<menu_item> const none;
    auto const& items = tray.shown.items ? tray.shown.items->items : none;
    std::string_view const m = method;
    if (m == "GetLayout") {
        gint32 parent = 0;
        gint32 depth = -1;
        g_variant_get(parameters, "(ii@as)", &parent, &depth, nullptr);
        menu_item const* item = parent == 0 ? nullptr : find_item(items, static_cast<std::uint32_t>(parent));
        if (parent != 0 && !item) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId",
                                                       "no such menu entry");
            return;
        }
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", tray.revision,
                                      menu_layout(static_cast<std::uint32_t>(parent), item,
                                                  item ? item->items : items, depth < 0 ? 64 : depth)));
        return;
    }
    if (m == "GetGroupProperties") {
        g_autoptr(GVariant) ids = nullptr;
        g_variant_get(parameters, "(@ai@as)", &ids, nullptr);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        gsize count = 0;
        auto const* list = static_cast<gint32 const*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
        for (gsize i = 0; i < count && i < 4096; ++i) {
            menu_item const* item =
                list[i] == 0 ? nullptr : find_item(items, static_cast<std::uint32_t>(list[i]));
            if (list[i] == 0 || item)
                g_variant_builder_add(&out, "(i@a{sv})", list[i], menu_properties(item));
        }
        g_dbus_method_invocation_return_value(invocation,
                                              g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
        return;
    }
    if (m == "GetProperty") {
        gint32 id = 0;
        char const* name = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &name);
        g_autoptr(GVariant) props =
            menu_properties(id == 0 ? nullptr : find_item(items, static_cast<std::uint32_t>(id)));
        g_autoptr(GVariant) value = g_variant_lookup_value(props, name, nullptr);
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "com.canonical.dbusmenu.Error.UnknownProperty", "no such property");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        return;
    }
    if (m == "Event") {
        gint32 id = 0;
        char const* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (std::string_view(event) == "clicked" && id > 0)
            core::tray_menu_activated(*tray.rt, tray.shown.rid, static_cast<std::uint32_t>(id));
        return;
    }
    if (m == "EventGroup") {
        g_autoptr(GVariantIter) events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        gint32 id = 0;
        char const* event = nullptr;
        std::vector<std::uint32_t> clicked;
        while (g_variant_iter_loop(events, "(i&svu)", &id, &event, nullptr, nullptr))
            if (std::string_view(event) == "clicked" && id > 0 && clicked.size() < 16)
                clicked.push_back(static_cast<std::uint32_t>(id));
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        std::uint32_t const rid = tray.shown.rid;
        runtime& rt = *tray.rt;
        for (auto item : clicked)
            core::tray_menu_activated(rt, rid, item);
        return;
    }
    if (m == "AboutToShow") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
        return;
    }
    if (m == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        return;
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               method);
}

void method_call(GDBusConnection*, char const*, char const*, char const* interface, char const* method,
                 GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept {
    try {
        auto& tray = *static_cast<native_tray*>(data);
        if (std::string_view(interface) == "com.canonical.dbusmenu") {
            answer_menu_call(tray, method, parameters, invocation);
            return;
        }
        std::string_view const m = method;
        gint32 x = 0;
        gint32 y = 0;
        if (m == "Scroll") {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        g_variant_get(parameters, "(ii)", &x, &y);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        auto const action = m == "Activate"            ? core::tray_action::click
                            : m == "SecondaryActivate" ? core::tray_action::middle_click
                                                       : core::tray_action::right_click;
        core::tray_activated(*tray.rt, tray.shown.rid, action, point{x, y});
    } catch (...) {
    }
}

GVariant* get_property(GDBusConnection*, char const*, char const*, char const* interface, char const* name,
                       GError** err, gpointer data) noexcept {
    try {
        auto const& tray = *static_cast<native_tray const*>(data);
        GVariant* value = nullptr;
        if (std::string_view(interface) == "com.canonical.dbusmenu") {
            std::string_view const n = name;
            if (n == "Version")
                value = g_variant_new_uint32(3);
            else if (n == "TextDirection")
                value = g_variant_new_string("ltr");
            else if (n == "Status")
                value = g_variant_new_string("normal");
            else if (n == "IconThemePath")
                value = g_variant_new_strv(nullptr, 0);
        } else {
            value = item_property(tray, name);
        }
        if (!value)
            g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    } catch (...) {
        g_set_error(err, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the property could not be read");
        return nullptr;
    }
}

GDBusInterfaceVTable const vtable{&method_call, &get_property, nullptr, {}};

void emit(native_tray& tray, char const* path, char const* interface, char const* signal,
          GVariant* args = nullptr) {
    g_dbus_connection_emit_signal(tray.bus.get(), nullptr, path, interface, signal, args, nullptr);
}

std::string message_of(GError* err) {
    return err ? err->message : "unknown error";
}

} // namespace

result<native_tray*> create_tray(runtime& rt, tray_icon const& icon) {
    g_autoptr(GError) err = nullptr;
    g_autofree char* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &err);
    if (!address)
        return fail("no tray host: there is no session bus (" + message_of(err) + ")");
    auto tray = std::make_unique<native_tray>();
    tray->rt = &rt;
    tray->shown = icon;
    tray->bus.reset(g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err));
    if (!tray->bus)
        return fail("no tray host: the session bus cannot be reached (" + message_of(err) + ")");
    g_dbus_connection_set_exit_on_close(tray->bus.get(), FALSE);
    GDBusConnection* bus = tray->bus.get();
    auto const close = [&] { g_dbus_connection_close_sync(bus, nullptr, nullptr); };

    // Without a watcher no host shows the icon: the page is told, and nothing is pretended.
    g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", watcher_name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        &err);
    gboolean has_owner = FALSE;
    if (owned)
        g_variant_get(owned, "(b)", &has_owner);
    if (!has_owner) {
        close();
        return fail("no tray host: nothing on the session bus provides org.kde.StatusNotifierWatcher, which "
                    "tray hosts run to show StatusNotifierItem icons");
    }

    tray->name = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(icon.rid);
    g_autoptr(GVariant) requested = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", tray->name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    guint32 reply = 0;
    if (requested)
        g_variant_get(requested, "(u)", &reply);
    if (reply != 1) {
        close();
        return fail("the tray icon's bus name " + tray->name + " could not be had");
    }
    GDBusNodeInfo* info = interfaces();
    tray->item_object = g_dbus_connection_register_object(bus, item_path, info->interfaces[0], &vtable,
                                                          tray.get(), nullptr, &err);
    tray->menu_object = tray->item_object
                            ? g_dbus_connection_register_object(bus, menu_path, info->interfaces[1], &vtable,
                                                                tray.get(), nullptr, &err)
                            : 0;
    if (!tray->menu_object) {
        close();
        return fail("the tray icon cannot be offered on the session bus (" + message_of(err) + ")");
    }
    g_autoptr(GVariant) registered = g_dbus_connection_call_sync(
        bus, watcher_name, "/StatusNotifierWatcher", watcher_name, "RegisterStatusNotifierItem",
        g_variant_new("(s)", tray->name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
    if (!registered) {
        g_dbus_connection_unregister_object(bus, tray->menu_object);
        g_dbus_connection_unregister_object(bus, tray->item_object);
        close();
        return fail("the tray host refused the icon: " + message_of(err));
    }
    return tray.release();
}

void update_tray(native_tray& tray, tray_icon const& icon) {
    tray_icon const old = std::exchange(tray.shown, icon);
    if (old.title != icon.title)
        emit(tray, item_path, "org.kde.StatusNotifierItem", "NewTitle");
    if (old.icon != icon.icon)
        emit(tray, item_path, "org.kde.StatusNotifierItem", "NewIcon");
    if (old.title != icon.title || old.tooltip != icon.tooltip)
        emit(tray, item_path, "org.kde.StatusNotifierItem", "NewToolTip");
    if (old.visible != icon.visible)
        emit(tray, item_path, "org.kde.StatusNotifierItem", "NewStatus",
             g_variant_new("(s)", icon.visible ? "Active" : "Passive"));
    if (old.items != icon.items) {
        ++tray.revision;
        emit(tray, menu_path, "com.canonical.dbusmenu", "LayoutUpdated",
             g_variant_new("(ui)", tray.revision, 0));
    }
}

void remove_tray(native_tray& tray) noexcept {
    std::unique_ptr<native_tray> owned(&tray);
    g_dbus_connection_unregister_object(tray.bus.get(), tray.menu_object);
    g_dbus_connection_unregister_object(tray.bus.get(), tray.item_object);
    // Closing the connection drops its names, which the watcher and the hosts follow.
    g_dbus_connection_close(tray.bus.get(), nullptr, nullptr, nullptr);
}

} // namespace fw::backend
