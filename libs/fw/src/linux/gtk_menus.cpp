// Menus on GTK 4: a menu model with one action per item. A window's menu bar is a GtkPopoverMenuBar above
// its web view, with the bar's actions and a shortcut controller for the accelerators on the window; a popup
// is a GtkPopoverMenu with actions of its own. The core hands over the whole menu each time; what is shown
// is rebuilt only when more than enabled and checked states differ.
#include "gtk_internal.hpp"

#include <cctype>

namespace fw::backend {

namespace {

constexpr char const* bar_group = "bar";
constexpr char const* popup_group = "popup";

// What an action names when it is activated.
struct item_ref {
    native_window* window;
    std::uint32_t root;
    std::uint32_t item;
    edit_action edit;
};

void free_item_ref(gpointer data, GClosure*) noexcept {
    delete static_cast<item_ref*>(data);
}

char const* editing_command(edit_action edit) {
    switch (edit) {
    case edit_action::undo:
        return WEBKIT_EDITING_COMMAND_UNDO;
    case edit_action::redo:
        return WEBKIT_EDITING_COMMAND_REDO;
    case edit_action::cut:
        return WEBKIT_EDITING_COMMAND_CUT;
    case edit_action::copy:
        return WEBKIT_EDITING_COMMAND_COPY;
    case edit_action::paste:
        return WEBKIT_EDITING_COMMAND_PASTE;
    case edit_action::select_all:
        return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case edit_action::none:
        break;
    }
    return nullptr;
}

void activated(GSimpleAction*, GVariant*, gpointer data) noexcept {
    try {
        auto const& ref = *static_cast<item_ref*>(data);
        if (char const* command = editing_command(ref.edit)) {
            webkit_web_view_execute_editing_command(ref.window->view, command);
            return;
        }
        core::menu_activated(*ref.window->rt, *ref.window, ref.root, ref.item);
    } catch (...) {
    }
}

std::string action_name(std::uint32_t rid) {
    return "i" + std::to_string(rid);
}

guint keyval_of(accelerator const& a) {
    switch (a.key) {
    case named_key::none:
        return gdk_unicode_to_keyval(
            static_cast<guint32>(std::tolower(static_cast<unsigned char>(a.character))));
    case named_key::function:
        return GDK_KEY_F1 + static_cast<guint>(a.function - 1);
    case named_key::space:
        return GDK_KEY_space;
    case named_key::tab:
        return GDK_KEY_Tab;
    case named_key::enter:
        return GDK_KEY_Return;
    case named_key::escape:
        return GDK_KEY_Escape;
    case named_key::backspace:
        return GDK_KEY_BackSpace;
    case named_key::del:
        return GDK_KEY_Delete;
    case named_key::insert:
        return GDK_KEY_Insert;
    case named_key::home:
        return GDK_KEY_Home;
    case named_key::end:
        return GDK_KEY_End;
    case named_key::page_up:
        return GDK_KEY_Page_Up;
    case named_key::page_down:
        return GDK_KEY_Page_Down;
    case named_key::up:
        return GDK_KEY_Up;
    case named_key::down:
        return GDK_KEY_Down;
    case named_key::left:
        return GDK_KEY_Left;
    case named_key::right:
        return GDK_KEY_Right;
    }
    return 0;
}

GdkModifierType modifiers_of(accelerator const& a) {
    unsigned mask = 0;
    if (a.modifiers & shift)
        mask |= GDK_SHIFT_MASK;
    if (a.modifiers & control)
        mask |= GDK_CONTROL_MASK;
    if (a.modifiers & alt)
        mask |= GDK_ALT_MASK;
    if (a.modifiers & super)
        mask |= GDK_SUPER_MASK;
    return static_cast<GdkModifierType>(mask);
}

g_ptr<GIcon> icon_of(held_image const& image) {
    g_ptr<GdkTexture> texture = texture_of(image.width, image.height, image.rgba);
    // A model carries icons serialized; PNG bytes serialize, a texture does not.
    g_autoptr(GBytes) png = gdk_texture_save_to_png_bytes(texture.get());
    return g_ptr<GIcon>(g_bytes_icon_new(png));
}

// Builds the model of `items` and their actions in `group` (prefix `prefix`); accelerators go to `shortcuts`
// when given.
struct model_builder {
    native_window* window;
    std::uint32_t root;
    char const* prefix;
    GSimpleActionGroup* group;
    GtkShortcutController* shortcuts;

    void add_action(menu_item const& item) {
        std::string const name = action_name(item.rid);
        g_ptr<GSimpleAction> action(
            item.kind == menu_item_kind::check
                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(item.checked))
                : g_simple_action_new(name.c_str(), nullptr));
        g_simple_action_set_enabled(action.get(), item.enabled);
        g_signal_connect_data(action.get(), "activate", G_CALLBACK(&activated),
                              new item_ref{window, root, item.rid, item.edit}, &free_item_ref,
                              GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action.get()));
    }

    g_ptr<GMenuItem> entry(menu_item const& item) {
        std::string const detailed = std::string(prefix) + "." + action_name(item.rid);
        g_ptr<GMenuItem> entry;
        if (item.kind == menu_item_kind::submenu && item.enabled) {
            g_ptr<GMenu> below = build(item.items);
            entry.reset(g_menu_item_new_submenu(item.text.c_str(), G_MENU_MODEL(below.get())));
        } else {
            // A disabled submenu shows as a disabled item: a model's submenu has no state of its own.
            add_action(item);
            entry.reset(g_menu_item_new(item.text.c_str(), detailed.c_str()));
        }
        if (item.shortcut) {
            guint const keyval = keyval_of(*item.shortcut);
            GdkModifierType const mods = modifiers_of(*item.shortcut);
            g_autofree char* accel = gtk_accelerator_name(keyval, mods);
            g_menu_item_set_attribute(entry.get(), "accel", "s", accel);
            // The web view handles the editing keys itself.
            if (shortcuts && item.kind != menu_item_kind::edit)
                gtk_shortcut_controller_add_shortcut(
                    shortcuts, gtk_shortcut_new(gtk_keyval_trigger_new(keyval, mods),
                                                gtk_named_action_new(detailed.c_str())));
        }
        if (item.icon)
            g_menu_item_set_icon(entry.get(), icon_of(*item.icon).get());
        return entry;
    }

    // Separators divide a menu into sections, which GTK draws with lines between them.
    g_ptr<GMenu> build(std::vector<menu_item> const& items) {
        g_ptr<GMenu> menu(g_menu_new());
        g_ptr<GMenu> section(g_menu_new());
        auto const close_section = [&] {
            if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0)
                g_menu_append_section(menu.get(), nullptr, G_MENU_MODEL(section.get()));
            section.reset(g_menu_new());
        };
        for (auto const& item : items) {
            if (item.kind == menu_item_kind::separator) {
                close_section();
                continue;
            }
            g_menu_append_item(section.get(), entry(item).get());
        }
        close_section();
        return menu;
    }
};

// The menu without its enabled and checked states: what decides whether the model must be rebuilt.
menu_item shape_of(menu_item item) {
    item.enabled = item.kind == menu_item_kind::submenu ? item.enabled : true;
    item.checked = false;
    for (auto& child : item.items)
        child = shape_of(std::move(child));
    return item;
}

bool same_shape(menu const& a, menu const& b) {
    if (a.rid != b.rid || a.items.size() != b.items.size())
        return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (shape_of(a.items[i]) != shape_of(b.items[i]))
            return false;
    return true;
}

void update_states(GSimpleActionGroup* group, std::vector<menu_item> const& items) {
    for (auto const& item : items) {
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(group), action_name(item.rid).c_str());
        if (action && G_IS_SIMPLE_ACTION(action)) {
            g_simple_action_set_enabled(G_SIMPLE_ACTION(action), item.enabled);
            if (item.kind == menu_item_kind::check)
                g_simple_action_set_state(G_SIMPLE_ACTION(action), g_variant_new_boolean(item.checked));
        }
        update_states(group, item.items);
    }
}

void remove_all_shortcuts(GtkShortcutController* controller) {
    GListModel* list = G_LIST_MODEL(controller);
    while (g_list_model_get_n_items(list) > 0) {
        g_ptr<GtkShortcut> shortcut(static_cast<GtkShortcut*>(g_list_model_get_item(list, 0)));
        gtk_shortcut_controller_remove_shortcut(controller, shortcut.get());
    }
}

gboolean unparent_later(gpointer data) noexcept {
    auto* popover = static_cast<GtkWidget*>(data);
    if (gtk_widget_get_parent(popover))
        gtk_widget_unparent(popover);
    g_object_unref(popover);
    return G_SOURCE_REMOVE;
}

// An item's action runs after its popover has closed: the popover stays in the window until then.
void popup_closed(GtkPopover* popover, gpointer) noexcept {
    g_idle_add(&unparent_later, g_object_ref(popover));
}

} // namespace

void attach_menus(native_window& window) {
    // Ahead of the web view: a menu's accelerator is the window's, not the page's.
    GtkEventController* shortcuts = gtk_shortcut_controller_new();
    gtk_event_controller_set_propagation_phase(shortcuts, GTK_PHASE_CAPTURE);
    gtk_widget_add_controller(GTK_WIDGET(window.window), shortcuts);
    window.shortcuts = GTK_SHORTCUT_CONTROLLER(shortcuts);
}

void close_popup(native_window& window) noexcept {
    if (window.popup && gtk_widget_get_parent(window.popup.get()))
        gtk_popover_popdown(GTK_POPOVER(window.popup.get()));
    window.popup.reset();
}

void show_menu_bar(native_window& window, std::optional<menu> const& bar) {
    if (bar == window.shown_bar)
        return;
    if (bar && window.shown_bar && same_shape(*bar, *window.shown_bar)) {
        update_states(window.bar_actions.get(), bar->items);
        window.shown_bar = bar;
        return;
    }
    remove_all_shortcuts(window.shortcuts);
    window.shown_bar = bar;
    if (!bar) {
        if (window.menu_bar)
            gtk_box_remove(GTK_BOX(window.content), window.menu_bar);
        window.menu_bar = nullptr;
        gtk_widget_insert_action_group(GTK_WIDGET(window.window), bar_group, nullptr);
        window.bar_actions.reset();
        return;
    }
    window.bar_actions.reset(g_simple_action_group_new());
    model_builder builder{&window, bar->rid, bar_group, window.bar_actions.get(), window.shortcuts};
    g_ptr<GMenu> model = builder.build(bar->items);
    gtk_widget_insert_action_group(GTK_WIDGET(window.window), bar_group,
                                   G_ACTION_GROUP(window.bar_actions.get()));
    if (window.menu_bar) {
        gtk_popover_menu_bar_set_menu_model(GTK_POPOVER_MENU_BAR(window.menu_bar), G_MENU_MODEL(model.get()));
        return;
    }
    window.menu_bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(model.get()));
    gtk_box_prepend(GTK_BOX(window.content), window.menu_bar);
}

result<> popup_menu(native_window& window, menu const& popup, point at) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(window.view)))
        return fail("menu:popup: the window is not shown");
    close_popup(window);
    g_ptr<GSimpleActionGroup> actions(g_simple_action_group_new());
    model_builder builder{&window, popup.rid, popup_group, actions.get(), nullptr};
    g_ptr<GMenu> model = builder.build(popup.items);
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model.get()));
    gtk_widget_insert_action_group(popover, popup_group, G_ACTION_GROUP(actions.get()));
    // The page's coordinates are the web view's; the popover hangs on the box that holds it.
    graphene_point_t const in_view = GRAPHENE_POINT_INIT(static_cast<float>(at.x), static_cast<float>(at.y));
    graphene_point_t in_box = in_view;
    if (!gtk_widget_compute_point(GTK_WIDGET(window.view), window.content, &in_view, &in_box))
        in_box = in_view;
    gtk_widget_set_parent(popover, window.content);
    GdkRectangle const target{static_cast<int>(in_box.x), static_cast<int>(in_box.y), 1, 1};
    gtk_popover_set_pointing_to(GTK_POPOVER(popover), &target);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    gtk_popover_set_position(GTK_POPOVER(popover), GTK_POS_BOTTOM);
    gtk_widget_set_halign(popover, GTK_ALIGN_START);
    g_signal_connect(popover, "closed", G_CALLBACK(&popup_closed), nullptr);
    window.popup.reset(GTK_WIDGET(g_object_ref(popover)));
    gtk_popover_popup(GTK_POPOVER(popover));
    return {};
}

} // namespace fw::backend
