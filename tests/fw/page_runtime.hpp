#pragma once

// The small runtime that the tables of page calls run on: rules that give the built-in pages of the windows
// "main" and "other" every default set, no window until a test builds one, and the top document of the web
// view "main" as the caller. A call goes in as the channel hands it on, with its arguments parsed.
#include "calls.hpp"
#include "catalogue.hpp"

#include <fw/content.hpp>
#include <fw/json_text.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw_test {

inline fw::app_description every_default_set() {
    fw::app_description d;
    d.package = {.name = "Test", .version = {1, 0, 0}, .package_name = "", .description = "", .authors = ""};
    d.identifier = "org.example.pages";
    std::vector<std::string> sets;
    for (auto group : fw::operation_groups())
        sets.push_back(std::string(group) + ":default");
    d.access = fw::access_table::create({{.identifier = "local",
                                          .windows = {"main", "other"},
                                          .webviews = {},
                                          .local = true,
                                          .remote = {},
                                          .permissions = sets}})
                   .value();
    return d;
}

struct page_runtime : testing::Test {
    fw::runtime rt{.description = every_default_set()};
    fw::caller top{.window = "main",
                   .webview = "main",
                   .local = true,
                   .address = std::nullopt,
                   .origin = std::string(fw::builtin_content_origin()),
                   .top_document = true};

    // The call's answer: whether it succeeded, and the JSON text of its value or the error message. The
    // arguments reach the core as the channel parses a page's text: a value built here holds its integers as
    // signed numbers, where the text of a page holds non-negative ones as unsigned.
    std::pair<bool, std::string> dispatch(std::string_view name, nlohmann::json const& args,
                                          fw::caller const& who) {
        std::optional<std::pair<bool, std::string>> answer;
        nlohmann::json const sent = fw::parse_json_text(args.dump());
        fw::dispatch_parsed_page_call(rt, who, name, sent, [&](bool ok, std::string value) {
            EXPECT_FALSE(answer.has_value()) << name << " is answered twice";
            answer = {ok, std::move(value)};
        });
        EXPECT_TRUE(answer.has_value()) << name << " is not answered";
        return answer.value_or(std::pair{false, std::string("no answer")});
    }
};

} // namespace fw_test
