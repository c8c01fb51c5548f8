// Small Xlib helper for the end-to-end tests. It does the few things the stock X utilities cannot do
// reliably: list top-level client windows as JSON (the client, not a window manager's frame), dump a
// property with its type, ask a window to close the way a user would (WM_DELETE_WINDOW), and send EWMH
// requests to the window manager. Every command prints JSON on stdout and exits 0, or prints a reason on
// stderr and exits non-zero.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using json = nlohmann::json;

namespace exit_code {
constexpr int ok = 0;
constexpr int usage = 2;
constexpr int failed = 3;
} // namespace exit_code

// EWMH client message actions for _NET_WM_STATE.
namespace net_wm_state {
constexpr long remove = 0;
constexpr long add = 1;
constexpr long toggle = 2;
} // namespace net_wm_state

// Source indication "pager" in EWMH requests: the request comes from the user, as through a task bar.
constexpr long source_user = 2;

// Longest property read at once, in 32-bit units; a 256x256 icon plus smaller ones fits well below this.
constexpr long max_property_units = 16L * 1024L * 1024L;

class x_session {
public:
    explicit x_session(Display* d) : m_display(d) {}
    x_session(x_session const&) = delete;
    x_session& operator=(x_session const&) = delete;
    ~x_session() { XCloseDisplay(m_display); }

    Display* display() const { return m_display; }
    Window root() const { return XDefaultRootWindow(m_display); }
    Atom atom(char const* name) const { return XInternAtom(m_display, name, False); }

    std::string atom_name(Atom a) const {
        if (a == None) {
            return {};
        }
        char* name = XGetAtomName(m_display, a);
        if (name == nullptr) {
            return {};
        }
        std::string result{name};
        XFree(name);
        return result;
    }

private:
    Display* m_display;
};

// A property as the server stores it; 32-bit items arrive as longs from Xlib and are narrowed here.
struct property_t {
    Atom type = None;
    int format = 0;
    std::vector<unsigned char> bytes;
    std::vector<std::uint32_t> items;
};

std::optional<property_t> read_property(x_session const& x, Window w, Atom name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    int const status = XGetWindowProperty(x.display(), w, name, 0, max_property_units, False, AnyPropertyType,
                                          &type, &format, &count, &remaining, &data);
    if (status != Success || type == None) {
        if (data != nullptr) {
            XFree(data);
        }
        return std::nullopt;
    }
    property_t p;
    p.type = type;
    p.format = format;
    if (format == 8) {
        p.bytes.assign(data, data + count);
    } else if (format == 16) {
        std::span<short const> values{reinterpret_cast<short const*>(data), count};
        for (short v : values) {
            p.items.push_back(static_cast<std::uint16_t>(v));
        }
    } else if (format == 32) {
        std::span<long const> values{reinterpret_cast<long const*>(data), count};
        for (long v : values) {
            p.items.push_back(static_cast<std::uint32_t>(static_cast<unsigned long>(v) & 0xffffffffUL));
        }
    }
    XFree(data);
    return p;
}

// STRING (Latin-1) and COMPOUND_TEXT, which older toolkits use for titles outside Latin-1, go through
// Xlib's converter; UTF8_STRING is already what this tool prints.
std::string property_text(x_session const& x, property_t const& p) {
    if (p.type != XA_STRING && p.type != x.atom("COMPOUND_TEXT")) {
        return std::string(p.bytes.begin(), p.bytes.end());
    }
    std::vector<unsigned char> bytes = p.bytes;
    XTextProperty text{bytes.data(), p.type, p.format, bytes.size()};
    char** list = nullptr;
    int count = 0;
    std::string out;
    if (Xutf8TextPropertyToTextList(x.display(), &text, &list, &count) >= Success && list != nullptr) {
        // A list property (WM_CLASS) keeps its NUL separators.
        for (char const* item : std::span<char*>{list, static_cast<std::size_t>(count)}) {
            if (!out.empty() || item != *list) {
                out.push_back('\0');
            }
            out += item;
        }
        XFreeStringList(list);
        return out;
    }
    return std::string(p.bytes.begin(), p.bytes.end());
}

std::optional<std::string> text_property(x_session const& x, Window w, char const* name) {
    auto p = read_property(x, w, x.atom(name));
    if (!p || p->format != 8) {
        return std::nullopt;
    }
    return property_text(x, *p);
}

bool has_property(x_session const& x, Window w, Atom name) {
    return read_property(x, w, name).has_value();
}

// The window below `w` that carries WM_STATE, which a window manager sets on the clients it manages.
std::optional<Window> find_managed_client(x_session const& x, Window w, Atom wm_state) {
    if (has_property(x, w, wm_state)) {
        return w;
    }
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x.display(), w, &root_return, &parent, &children, &count) == 0) {
        return std::nullopt;
    }
    std::optional<Window> found;
    for (Window child : std::span<Window const>{children, count}) {
        found = find_managed_client(x, child, wm_state);
        if (found) {
            break;
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

json describe_client(x_session const& x, Window client, Window frame) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(x.display(), client, &attributes);
    int root_x = 0;
    int root_y = 0;
    Window child = None;
    XTranslateCoordinates(x.display(), client, x.root(), 0, 0, &root_x, &root_y, &child);

    json entry;
    entry["id"] = client;
    entry["frame"] = frame;
    entry["x"] = root_x;
    entry["y"] = root_y;
    entry["width"] = attributes.width;
    entry["height"] = attributes.height;
    entry["mapped"] = attributes.map_state == IsViewable;
    entry["override_redirect"] = attributes.override_redirect != 0;

    auto name = text_property(x, client, "_NET_WM_NAME");
    if (!name) {
        name = text_property(x, client, "WM_NAME");
    }
    entry["name"] = name ? json(*name) : json(nullptr);

    auto pid = read_property(x, client, x.atom("_NET_WM_PID"));
    entry["pid"] = (pid && !pid->items.empty()) ? json(pid->items.front()) : json(nullptr);

    // WM_CLASS holds two NUL-terminated strings: instance, then class.
    auto wm_class = text_property(x, client, "WM_CLASS");
    if (wm_class) {
        auto const split = wm_class->find('\0');
        entry["instance"] = wm_class->substr(0, split);
        auto rest = split == std::string::npos ? std::string{} : wm_class->substr(split + 1);
        entry["class"] = rest.substr(0, rest.find('\0'));
    } else {
        entry["instance"] = nullptr;
        entry["class"] = nullptr;
    }
    return entry;
}

int list_clients(x_session const& x) {
    Atom const wm_state = x.atom("WM_STATE");
    Window root_return = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x.display(), x.root(), &root_return, &parent, &children, &count) == 0) {
        std::fputs("cannot list the root window's children\n", stderr);
        return exit_code::failed;
    }
    json list = json::array();
    for (Window top : std::span<Window const>{children, count}) {
        // Under a window manager the client sits inside a frame and carries WM_STATE; without one the
        // top-level window itself is the client.
        if (auto client = find_managed_client(x, top, wm_state)) {
            list.push_back(describe_client(x, *client, top));
        } else {
            list.push_back(describe_client(x, top, top));
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    std::puts(list.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    return exit_code::ok;
}

std::string_view type_category(x_session const& x, Atom type) {
    if (type == XA_ATOM) {
        return "atom";
    }
    if (type == XA_STRING || type == x.atom("UTF8_STRING") || type == x.atom("COMPOUND_TEXT")) {
        return "text";
    }
    return "number";
}

int dump_property(x_session const& x, Window w, char const* name) {
    auto p = read_property(x, w, x.atom(name));
    if (!p) {
        std::puts("null");
        return exit_code::ok;
    }
    json out;
    out["type"] = x.atom_name(p->type);
    out["format"] = p->format;
    auto const category = type_category(x, p->type);
    if (p->format == 8 && category == "text") {
        out["value"] = property_text(x, *p);
    } else if (p->format == 8) {
        out["value"] = p->bytes;
    } else if (category == "atom") {
        json names = json::array();
        for (auto a : p->items) {
            names.push_back(x.atom_name(a));
        }
        out["value"] = names;
    } else {
        out["value"] = p->items;
    }
    std::puts(out.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    return exit_code::ok;
}

// What a window manager does when the user clicks the close button: a WM_DELETE_WINDOW client message
// that the application may act on (or refuse). Destroying the window instead would skip the program's own
// close handling.
int request_close(x_session const& x, Window w) {
    Atom const protocols = x.atom("WM_PROTOCOLS");
    Atom const delete_window = x.atom("WM_DELETE_WINDOW");
    auto p = read_property(x, w, protocols);
    bool supported = false;
    if (p) {
        for (auto a : p->items) {
            supported = supported || a == delete_window;
        }
    }
    if (!supported) {
        std::fputs("the window does not take part in WM_DELETE_WINDOW\n", stderr);
        return exit_code::failed;
    }
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(x.display(), w, False, NoEventMask, &event);
    XSync(x.display(), False);
    std::puts("true");
    return exit_code::ok;
}

void send_to_root(x_session const& x, Window w, Atom type, std::span<long const> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (std::size_t i = 0; i < data.size() && i < 5; ++i) {
        event.xclient.data.l[i] = data[i];
    }
    XSendEvent(x.display(), x.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSync(x.display(), False);
}

std::optional<long> parse_long(std::string_view s) {
    long value = 0;
    int base = 10;
    if (s.starts_with("0x") || s.starts_with("0X")) {
        s.remove_prefix(2);
        base = 16;
    }
    auto const [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

int change_state(x_session const& x, Window w, std::string_view action, std::span<char* const> atoms) {
    long code = 0;
    if (action == "add") {
        code = net_wm_state::add;
    } else if (action == "remove") {
        code = net_wm_state::remove;
    } else if (action == "toggle") {
        code = net_wm_state::toggle;
    } else {
        std::fputs("the action is one of add, remove, toggle\n", stderr);
        return exit_code::usage;
    }
    if (atoms.empty() || atoms.size() > 2) {
        std::fputs("one or two state atoms\n", stderr);
        return exit_code::usage;
    }
    long const first = static_cast<long>(x.atom(atoms[0]));
    long const second = atoms.size() > 1 ? static_cast<long>(x.atom(atoms[1])) : 0L;
    std::vector<long> const data{code, first, second, source_user, 0};
    send_to_root(x, w, x.atom("_NET_WM_STATE"), data);
    std::puts("true");
    return exit_code::ok;
}

// A resize through the window manager (_NET_MOVERESIZE_WINDOW), so that it applies the client's size hints
// as it would for a user dragging the border. Without a window manager the window is resized directly.
int resize(x_session const& x, Window w, long width, long height) {
    if (width <= 0 || height <= 0) {
        std::fputs("width and height must be positive\n", stderr);
        return exit_code::usage;
    }
    bool const managed = has_property(x, x.root(), x.atom("_NET_SUPPORTING_WM_CHECK"));
    if (managed) {
        // Gravity 0 (the window's own), width and height flags (bits 10 and 11), source indication user.
        long const flags = (1L << 10) | (1L << 11) | (source_user << 12);
        std::vector<long> const data{flags, 0, 0, width, height};
        send_to_root(x, w, x.atom("_NET_MOVERESIZE_WINDOW"), data);
    } else {
        XResizeWindow(x.display(), w, static_cast<unsigned int>(width), static_cast<unsigned int>(height));
        XSync(x.display(), False);
    }
    std::puts("true");
    return exit_code::ok;
}

int activate(x_session const& x, Window w) {
    std::vector<long> const data{source_user, CurrentTime, 0, 0, 0};
    send_to_root(x, w, x.atom("_NET_ACTIVE_WINDOW"), data);
    std::puts("true");
    return exit_code::ok;
}

// X errors (a window that vanished between listing and reading) become an exit status, not an abort.
int error_count = 0;
int on_x_error(Display*, XErrorEvent*) {
    ++error_count;
    return 0;
}

constexpr std::string_view usage_text = "usage: x_tool clients\n"
                                        "       x_tool info <window>\n"
                                        "       x_tool prop <window|root> <property>\n"
                                        "       x_tool close <window>\n"
                                        "       x_tool state <window> add|remove|toggle <atom> [<atom>]\n"
                                        "       x_tool resize <window> <width> <height>\n"
                                        "       x_tool activate <window>\n";

int run(std::span<char* const> args) {
    if (args.empty()) {
        std::fputs(usage_text.data(), stderr);
        return exit_code::usage;
    }
    // Text conversion works in the locale's encoding; the tool prints UTF-8 whatever the caller's locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fputs("cannot open the X display\n", stderr);
        return exit_code::failed;
    }
    x_session x{d};
    XSetErrorHandler(on_x_error);

    std::string_view const command = args[0];
    if (command == "clients") {
        // Windows may vanish while they are listed (tooltips, closing windows); the rest of the list holds.
        return list_clients(x);
    }
    if (args.size() < 2) {
        std::fputs(usage_text.data(), stderr);
        return exit_code::usage;
    }
    std::optional<long> id = std::string_view{args[1]} == "root"
                                 ? std::optional<long>(static_cast<long>(x.root()))
                                 : parse_long(args[1]);
    if (!id || *id <= 0) {
        std::fputs("the window is a decimal or 0x-hexadecimal id, or root\n", stderr);
        return exit_code::usage;
    }
    auto const w = static_cast<Window>(*id);
    int result = exit_code::usage;
    if (command == "prop" && args.size() == 3) {
        result = dump_property(x, w, args[2]);
    } else if (command == "info" && args.size() == 2) {
        std::puts(describe_client(x, w, w).dump(-1, ' ', false, json::error_handler_t::replace).c_str());
        result = exit_code::ok;
    } else if (command == "close" && args.size() == 2) {
        result = request_close(x, w);
    } else if (command == "state" && args.size() >= 4) {
        result = change_state(x, w, args[2], args.subspan(3));
    } else if (command == "resize" && args.size() == 4) {
        auto width = parse_long(args[2]);
        auto height = parse_long(args[3]);
        result = (width && height) ? resize(x, w, *width, *height) : exit_code::usage;
    } else if (command == "activate" && args.size() == 2) {
        result = activate(x, w);
    } else {
        std::fputs(usage_text.data(), stderr);
    }
    XSync(x.display(), False);
    if (error_count > 0 && result == exit_code::ok) {
        std::fputs("the X server reported an error (the window may be gone)\n", stderr);
        return exit_code::failed;
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    std::span<char* const> const all{argv, static_cast<std::size_t>(argc)};
    return run(all.subspan(1));
}
