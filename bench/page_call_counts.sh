#!/bin/sh
# How often one remote page call (`app:name` from https://app.example.com, the first row of the channel's
# table test) parses a URL, looks up its operation and reads JSON text: counted by gdb breakpoints between the
# call's entry into the core and the test's first look at the answer. Needs gdb and the dev build:
#   cmake --preset dev && cmake --build --preset dev --target fw_core_unit && bench/page_call_counts.sh
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
test_name=reads_the_name_the_arguments_and_the_reported_address
line=$(awk "/$test_name/{f=1} f && /EXPECT_EQ\(answer.status, c.status\);/{print NR; exit}" "$root/tests/fw/channel_test.cpp")
json=nlohmann::json_abi_v3_11_2
basic_json="$json::basic_json<std::map, std::vector, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >, bool, long, unsigned long, double, std::allocator, $json::adl_serializer, std::vector<unsigned char, std::allocator<unsigned char> > >"
text_input="$json::detail::iterator_input_adapter<__gnu_cxx::__normal_iterator<char const*, std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > > >"
script=$(mktemp)
trap 'rm -f "$script"' EXIT
cat >"$script" <<GDB
set pagination off
break fw::core::handle_page_request
break url::parse
break fw::find_operation
break $json::detail::parser<$basic_json, $text_input >::parse
disable 2 3 4
commands 1
silent
enable 2 3 4
continue
end
commands 2 3 4
silent
continue
end
break channel_test.cpp:$line
commands 5
info breakpoints
kill
quit
end
run
GDB
gdb -q -batch -x "$script" --args "$root/build/dev/tests/fw/fw_core_unit" "--gtest_filter=channel.$test_name" 2>&1 |
    awk '/^[2-4] +breakpoint/ { what = $0; sub(/ at \/.*/, "", what); sub(/^.* in /, "", what); sub(/\(.*/, "", what); sub(/<.*/, "", what) }
         /already hit/ && what != "" { print what ": " $4; what = "" }'
