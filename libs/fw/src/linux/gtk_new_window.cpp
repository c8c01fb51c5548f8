// A link that the player asks to open in a new window: a middle click or Ctrl+click. WebKitGTK loads such a
// link in the window itself, in place of the page, and the page sees no click for the middle button. The
// framework opens no window of its own, so the gesture is what a new-window request of that address is: the
// navigation hook hears of it (which may send the address outside), and nothing loads in the window. Where
// the engine cannot tell whose link it was, the press must be the player's, once.
#include "gtk_internal.hpp"

namespace fw::backend {

namespace {

constexpr guint middle_button = 2;

bool asks_for_new_window(WebKitNavigationAction* action) {
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED)
        return false;
    auto const mods = static_cast<GdkModifierType>(webkit_navigation_action_get_modifiers(action)) &
                      gtk_accelerator_get_default_mod_mask();
    return webkit_navigation_action_get_mouse_button(action) == middle_button ||
           (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_META_MASK | GDK_SUPER_MASK)) != 0;
}

} // namespace

bool take_new_window_gesture(native_window& win, WebKitNavigationPolicyDecision* decision) {
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    if (!action || !asks_for_new_window(action))
        return false;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    char const* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto const target = url::parse(uri ? uri : "");
    if (target && webkit_navigation_action_is_user_gesture(action) &&
        std::exchange(win.unused_gesture, false) && win.options.on_navigation)
        win.options.on_navigation(*target);
    return true;
}

} // namespace fw::backend
