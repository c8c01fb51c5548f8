#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace url {

// One name/value pair of an application/x-www-form-urlencoded string, both decoded to UTF-8.
struct name_value {
    std::string name;
    std::string value;
};

// The application/x-www-form-urlencoded parser: the pairs in input order, "+" read as space.
std::vector<name_value> parse_form_urlencoded(std::string_view input);

} // namespace url
