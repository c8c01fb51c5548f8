#include <algorithm>
#include <url/form_urlencoded.hpp>
#include <url/percent_encoding.hpp>

namespace url {

std::vector<name_value> parse_form_urlencoded(std::string_view input) {
    // 1. Let sequences be the result of splitting input on '&'.
    // 2. Let output be an initially empty list of name-value tuples where both name and value hold a string.
    std::vector<name_value> output;
    std::size_t start = 0;
    while (start <= input.size()) {
        auto end = input.find('&', start);
        if (end == std::string_view::npos)
            end = input.size();
        auto const bytes = input.substr(start, end - start);
        start = end + 1;
        // 3.1. If bytes is the empty byte sequence, then continue.
        if (bytes.empty())
            continue;
        // 3.2-3.3. Split at the first '=': name before it, value after it; without '=' the value is empty.
        auto const equals = bytes.find('=');
        std::string name(bytes.substr(0, equals));
        std::string value(equals == std::string_view::npos ? std::string_view{} : bytes.substr(equals + 1));
        // 3.4. Replace any 0x2B (+) in name and value with 0x20 (SP).
        std::ranges::replace(name, '+', ' ');
        std::ranges::replace(value, '+', ' ');
        // 3.5. Let nameString and valueString be the result of running UTF-8 decode without BOM on the
        // percent-decoding of name and value, respectively.
        // 3.6. Append (nameString, valueString) to output.
        output.push_back(
            {utf8_decode_without_bom(percent_decode(name)), utf8_decode_without_bom(percent_decode(value))});
    }
    // 4. Return output.
    return output;
}

} // namespace url
