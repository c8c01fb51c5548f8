// Arguments that do not fit, for every operation group: each error names the argument and what is wrong with
// it, in the framework's words, before any platform is asked. The runtime has no window and no platform.
#include "page_runtime.hpp"
#include "page_state.hpp"

#include <gtest/gtest.h>

namespace {

struct bad_arguments : fw_test::page_runtime {
    std::pair<bool, std::string> call(std::string_view name, std::string_view args) {
        return dispatch(name, fw::parse_json_text(args), top);
    }
};

TEST_F(bad_arguments, are_named_with_what_is_wrong_in_every_group) {
    auto const image =
        fw::hold_image(rt, "main", {.width = 1, .height = 1, .rgba = std::vector<std::uint8_t>(4)});
    std::string const image_rid = R"({"rid":)" + std::to_string(image) + "}";
    struct case_t {
        char const* operation;
        std::string args;
        std::string why;
    };
    case_t const cases[] = {
        // Application.
        {"app:register_listener", R"({"handler":1})", "`event` is missing"},
        {"app:remove_listener", R"({"id":"1"})", "`id` must be a non-negative integer"},
        // Events.
        {"event:listen", R"({"event":5,"handler":1})", "`event` must be a string"},
        {"event:listen", R"({"event":"a b","handler":1})",
         "invalid event name 'a b': use letters, digits, '-', '/', ':' and '_'"},
        {"event:listen", R"({"event":"a"})", "`handler` is missing"},
        {"event:emit_to", R"({"event":"a"})", "`target` is missing"},
        {"event:unlisten", R"({"id":-1})", "`id` must be a non-negative integer"},
        // Images.
        {"image:new", R"({"width":1,"height":1,"rgba":"!"})",
         "`rgba` must be base64 text or an array of bytes"},
        {"image:new", R"({"width":1,"height":1,"rgba":[1,2,3,256]})", "`rgba` must hold bytes"},
        {"image:new", R"({"width":"1","height":1,"rgba":[]})", "`width` must be a non-negative integer"},
        {"image:from_bytes", "{}", "`bytes` is missing"},
        {"image:from_path", R"({"path":["/x"]})", "`path` must be a string"},
        {"image:size", R"({"rid":"x"})", "`rid` must be a non-negative integer"},
        {"image:rgba", R"({"rid":4294967296})", "no resource with id 4294967296"},
        // Paths.
        {"path:normalize", "{}", "`path` is missing"},
        {"path:dirname", R"({"path":null})", "`path` must be a string"},
        {"path:join", R"({"paths":"a"})", "`paths` must be an array of strings"},
        {"path:resolve", R"({"paths":["a",1]})", "`paths` must be an array of strings"},
        {"path:basename", R"({"path":"a.txt","ext":1})", "`ext` must be a string"},
        {"path:resolve_directory", "{}", "`directory` is missing"},
        {"path:resolve_directory", R"({"directory":"home","path":7})", "`path` must be a string"},
        // Resources.
        {"resources:close", R"({"rid":9999})", "no resource with id 9999"},
        {"resources:close", "{}", "`rid` is missing"},
        // Windows and web views: read before any window or monitor is asked for.
        {"window:monitor_from_point", R"({"x":"a","y":1})", "`x` must be a number"},
        {"window:monitor_from_point", R"({"x":1})", "`y` is missing"},
        {"window:title", R"({"label":7})", "`label` must be a string"},
        {"window:is_focused", R"({"label":"elsewhere"})", "no window with the label 'elsewhere'"},
        {"webview:size", "{}", "no window with the label 'main'"},
        // Menus.
        {"menu:text", "{}", "`rid` is missing"},
        {"menu:text", image_rid, "no menu or menu item with id " + std::to_string(image)},
        {"menu:new", R"({"kind":"wheel"})",
         "`kind` must be \"menu\", \"submenu\", \"item\", \"check\" or \"separator\""},
        {"menu:new", R"({"kind":"item","text":false})", "`text` must be a string"},
        {"menu:new", R"({"kind":"item","enabled":"yes"})", "`enabled` must be true or false"},
        {"menu:append", R"({"rid":1.5,"item":1})", "`rid` must be a resource id"},
        {"menu:new", R"({"kind":"item","icon":)" + std::to_string(image + 1) + "}",
         "no image with id " + std::to_string(image + 1)},
        // Tray icons: read before the desktop's tray is asked for.
        {"tray:set_tooltip", "{}", "`rid` is missing"},
        {"tray:set_title", image_rid, "no tray icon with id " + std::to_string(image)},
        {"tray:new", R"({"title":5})", "`title` must be a string"},
        {"tray:new", R"({"visible":1})", "`visible` must be true or false"},
        {"tray:get_by_id", R"({"id":[]})", "`id` must be a string"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.args);
        EXPECT_EQ(call(c.operation, c.args),
                  (std::pair{false, "invalid args for " + std::string(c.operation) + ": " + c.why}));
    }
}

} // namespace
