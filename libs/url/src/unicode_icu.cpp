#include "punycode.hpp"
#include "unicode.hpp"

#include <memory>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

namespace url::detail {

namespace {

struct uidna_closer {
    void operator()(UIDNA* idna) const noexcept { uidna_close(idna); }
};

// One converter per thread: ICU's UIDNA objects are immutable after opening, but opening one per call would
// dominate the cost of parsing a non-ASCII host.
UIDNA* converter() {
    thread_local std::unique_ptr<UIDNA, uidna_closer> const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                          UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                      &status);
        return std::unique_ptr<UIDNA, uidna_closer>(U_SUCCESS(status) ? idna : nullptr);
    }();
    return instance.get();
}

// Errors that only CheckHyphens and VerifyDnsLength report; both are off when beStrict is false.
constexpr std::uint32_t ignored_errors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// Runs one of ICU's UTF-8 name conversions; nullopt when it fails or reports an error that counts.
template <typename Convert>
std::optional<std::string> convert(Convert name_to, std::string_view domain, UErrorCode& status) {
    UIDNA* idna = converter();
    if (idna == nullptr || domain.size() > 0x7FFFFFFF / 4)
        return std::nullopt;
    auto const length = static_cast<int32_t>(domain.size());
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        status = U_ZERO_ERROR;
        int32_t const written = name_to(idna, domain.data(), length, out.data(),
                                        static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(written) + 1, '\0');
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~ignored_errors) != 0)
            return std::nullopt;
        out.resize(static_cast<std::size_t>(written));
        return out;
    }
    return std::nullopt;
}

// ToASCII as ToUnicode's processing followed by Punycode of each label that is not ASCII, for the labels
// ICU's own encoder refuses: more than 1,000 code points, which only the DNS length check would refuse.
std::optional<std::string> to_ascii_through_unicode(std::string_view domain) {
    UErrorCode status = U_ZERO_ERROR;
    auto const unicode = convert(uidna_nameToUnicodeUTF8, domain, status);
    if (!unicode)
        return std::nullopt;
    std::string out;
    std::u32string label;
    std::size_t begin = 0;
    while (begin <= unicode->size()) {
        auto end = unicode->find('.', begin);
        if (end == std::string::npos)
            end = unicode->size();
        auto const text = std::string_view(*unicode).substr(begin, end - begin);
        label.clear();
        bool ascii = true;
        for (int32_t i = 0; i < static_cast<int32_t>(text.size());) {
            UChar32 c = 0;
            U8_NEXT_UNSAFE(text.data(), i, c);
            label += static_cast<char32_t>(c);
            ascii = ascii && c < 0x80;
        }
        if (ascii) {
            out += text;
        } else {
            out += "xn--";
            if (!punycode_encode(label, out))
                return std::nullopt;
        }
        if (end < unicode->size())
            out += '.';
        begin = end + 1;
    }
    return out;
}

} // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
    UErrorCode status = U_ZERO_ERROR;
    auto result = convert(uidna_nameToASCII_UTF8, domain, status);
    if (!result && status == U_INPUT_TOO_LONG_ERROR)
        return to_ascii_through_unicode(domain);
    return result;
}

bool is_id_start(char32_t c) noexcept {
    if (is_ascii_code_point(c))
        return ascii_is_id_start(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START) != 0;
}

bool is_id_continue(char32_t c) noexcept {
    if (is_ascii_code_point(c))
        return ascii_is_id_continue(c);
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE) != 0;
}

char32_t simple_case_fold(char32_t c) noexcept {
    if (is_ascii_code_point(c))
        return ascii_simple_case_fold(c);
    return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

} // namespace url::detail
