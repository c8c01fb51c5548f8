// The URL library answers ASCII code points' properties itself, so that ASCII patterns and hosts never load
// the platform's Unicode library (icu.dll on Windows, which older systems lack). Its answers must be ICU's.

#include "unicode.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

namespace {

TEST(unicode, ascii_answers_are_icus) {
    using namespace url::detail;
    for (char32_t c = 0; c < 0x80; ++c) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        auto const code_point = static_cast<UChar32>(c);
        bool const id_start = u_hasBinaryProperty(code_point, UCHAR_ID_START) != 0;
        bool const id_continue = u_hasBinaryProperty(code_point, UCHAR_ID_CONTINUE) != 0;
        auto const folded = static_cast<char32_t>(u_foldCase(code_point, U_FOLD_CASE_DEFAULT));
        EXPECT_TRUE(is_ascii_code_point(c));
        EXPECT_EQ(ascii_is_id_start(c), id_start);
        EXPECT_EQ(ascii_is_id_continue(c), id_continue);
        EXPECT_EQ(ascii_simple_case_fold(c), folded);
        // And what the library's callers get.
        EXPECT_EQ(is_id_start(c), id_start);
        EXPECT_EQ(is_id_continue(c), id_continue);
        EXPECT_EQ(simple_case_fold(c), folded);
    }
    // The first code point past ASCII goes to ICU: U+00AA is a letter, U+00B5 folds to U+03BC.
    EXPECT_FALSE(is_ascii_code_point(0x80));
    EXPECT_TRUE(is_id_start(0xAA));
    EXPECT_EQ(simple_case_fold(0xB5), char32_t{0x3BC});
}

} // namespace
