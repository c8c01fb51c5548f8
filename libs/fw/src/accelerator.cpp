// Reading accelerators: a key with modifiers, as pages write it ("Ctrl+Shift+K", "CmdOrCtrl+F5", "Alt+Plus").
#include "accelerator.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace fw {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

struct modifier_name {
    std::string_view name;
    std::uint8_t bit;
};
// "Cmd" and "Super" name the same key off macOS; "CmdOrCtrl" is Ctrl there.
constexpr modifier_name modifier_names[] = {
    {"ctrl", backend::control},
    {"control", backend::control},
    {"cmdorctrl", backend::control},
    {"cmdorcontrol", backend::control},
    {"commandorctrl", backend::control},
    {"commandorcontrol", backend::control},
    {"shift", backend::shift},
    {"alt", backend::alt},
    {"option", backend::alt},
    {"super", backend::super},
    {"meta", backend::super},
    {"cmd", backend::super},
    {"command", backend::super},
};

struct key_name {
    std::string_view name;
    backend::named_key key;
    char character = 0;
};
constexpr key_name key_names[] = {
    {"space", backend::named_key::space},
    {"tab", backend::named_key::tab},
    {"enter", backend::named_key::enter},
    {"return", backend::named_key::enter},
    {"escape", backend::named_key::escape},
    {"esc", backend::named_key::escape},
    {"backspace", backend::named_key::backspace},
    {"delete", backend::named_key::del},
    {"del", backend::named_key::del},
    {"insert", backend::named_key::insert},
    {"home", backend::named_key::home},
    {"end", backend::named_key::end},
    {"pageup", backend::named_key::page_up},
    {"pagedown", backend::named_key::page_down},
    {"up", backend::named_key::up},
    {"arrowup", backend::named_key::up},
    {"down", backend::named_key::down},
    {"arrowdown", backend::named_key::down},
    {"left", backend::named_key::left},
    {"arrowleft", backend::named_key::left},
    {"right", backend::named_key::right},
    {"arrowright", backend::named_key::right},
    {"plus", backend::named_key::none, '+'},
    {"minus", backend::named_key::none, '-'},
};

// The punctuation keys of a US keyboard that need no Shift, and '+'.
constexpr std::string_view punctuation_keys = "`-=[]\\;',./+";

std::optional<backend::accelerator> key_of(std::string_view token) {
    backend::accelerator a;
    if (token.size() == 1) {
        char const c = token[0];
        if (std::isalpha(static_cast<unsigned char>(c)))
            a.character = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (std::isdigit(static_cast<unsigned char>(c)) || punctuation_keys.contains(c))
            a.character = c;
        else
            return std::nullopt;
        return a;
    }
    std::string const name = lower(token);
    if (name.size() <= 3 && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1])) &&
        (name.size() == 2 || std::isdigit(static_cast<unsigned char>(name[2])))) {
        int const n = std::stoi(name.substr(1));
        if (n < 1 || n > 24 || name[1] == '0')
            return std::nullopt;
        a.key = backend::named_key::function;
        a.function = n;
        return a;
    }
    auto const found = std::ranges::find(key_names, name, &key_name::name);
    if (found == std::end(key_names))
        return std::nullopt;
    a.key = found->key;
    a.character = found->character;
    return a;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}
} // namespace

result<backend::accelerator> parse_accelerator(std::string_view text) {
    auto const bad = [&](std::string const& why) {
        return fail("invalid accelerator '" + std::string(text) + "': " + why);
    };
    if (trimmed(text).empty())
        return bad("it is empty");
    // The key comes last; "Ctrl++" ends in the '+' key.
    std::string_view body = text;
    bool const plus_key = body == "+" || body.ends_with("++");
    if (plus_key)
        body.remove_suffix(1);
    std::vector<std::string_view> tokens;
    for (;;) {
        auto const plus = body.find('+');
        tokens.push_back(trimmed(body.substr(0, plus)));
        if (plus == std::string_view::npos)
            break;
        body.remove_prefix(plus + 1);
    }
    if (plus_key)
        tokens.back() = "+";
    std::uint8_t modifiers = 0;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i].empty())
            return bad("a '+' stands where a modifier should");
        auto const found = std::ranges::find(modifier_names, lower(tokens[i]), &modifier_name::name);
        if (found == std::end(modifier_names))
            return bad("'" + std::string(tokens[i]) +
                       "' is no modifier (Ctrl, Shift, Alt, Super, CmdOrCtrl)");
        if (modifiers & found->bit)
            return bad("'" + std::string(tokens[i]) + "' repeats a modifier");
        modifiers |= found->bit;
    }
    std::string_view const last = tokens.back();
    if (last.empty())
        return bad("it names no key after the last '+'");
    auto key = key_of(last);
    if (!key) {
        if (std::ranges::find(modifier_names, lower(last), &modifier_name::name) != std::end(modifier_names))
            return bad("it names no key, only modifiers");
        return bad("'" + std::string(last) + "' is no key");
    }
    key->modifiers = modifiers;
    return *key;
}

} // namespace fw
