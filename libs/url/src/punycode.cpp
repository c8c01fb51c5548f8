// Punycode encoding, RFC 3492 section 6.3, with the bias adaptation of section 6.1.

#include "punycode.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace url::detail {

namespace {

constexpr std::uint32_t base = 36;
constexpr std::uint32_t tmin = 1;
constexpr std::uint32_t tmax = 26;
constexpr std::uint32_t skew = 38;
constexpr std::uint32_t damp = 700;
constexpr std::uint32_t initial_bias = 72;
constexpr std::uint32_t initial_n = 0x80;
// Section 6.4 leaves the integer width to the implementation; 2^31 - 1 keeps every step within a signed
// 32-bit integer, the narrowest width in use.
constexpr std::uint64_t maxint = 0x7FFFFFFF;

std::uint32_t adapt(std::uint32_t delta, std::uint32_t numpoints, bool firsttime) {
    delta = firsttime ? delta / damp : delta / 2;
    delta += delta / numpoints;
    std::uint32_t k = 0;
    while (delta > ((base - tmin) * tmax) / 2) {
        delta /= base - tmin;
        k += base;
    }
    return k + (base - tmin + 1) * delta / (delta + skew);
}

char encode_digit(std::uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// Counts marked positions below an index (a Fenwick tree), so that "how many code points already handled lie
// between these two positions" is a logarithmic question instead of a pass over the label.
class position_counter {
public:
    explicit position_counter(std::size_t size) : m_tree(size + 1, 0) {}
    void mark(std::size_t position) {
        for (auto i = position + 1; i < m_tree.size(); i += i & (~i + 1))
            ++m_tree[i];
    }
    std::uint32_t marked_before(std::size_t position) const {
        std::uint32_t count = 0;
        for (auto i = position; i > 0; i -= i & (~i + 1))
            count += m_tree[i];
        return count;
    }

private:
    std::vector<std::uint32_t> m_tree;
};

} // namespace

bool punycode_encode(std::u32string_view label, std::string& out) {
    // Copy the basic code points to the output in order, followed by a delimiter if there are any.
    position_counter handled(label.size());
    std::vector<std::pair<char32_t, std::uint32_t>> rest;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] < initial_n) {
            out += static_cast<char>(label[i]);
            handled.mark(i);
        } else {
            rest.emplace_back(label[i], static_cast<std::uint32_t>(i));
        }
    }
    auto const b = static_cast<std::uint32_t>(label.size() - rest.size());
    if (b > 0)
        out += '-';
    // The main loop takes the code points in increasing order, and each value's positions left to right. The
    // delta the RFC counts up one code point at a time between two insertions is the number of code points
    // already handled between their positions.
    std::ranges::sort(rest);
    std::uint64_t n = initial_n;
    std::uint64_t delta = 0;
    std::uint32_t bias = initial_bias;
    std::uint32_t h = b;
    for (std::size_t i = 0; i < rest.size();) {
        auto const m = static_cast<std::uint64_t>(rest[i].first);
        // Increase delta enough to advance the decoder's <n,i> state to <m,0>.
        delta += (m - n) * (h + 1);
        if (delta > maxint)
            return false;
        n = m;
        std::size_t const group_begin = i;
        std::size_t from = 0;
        for (; i < rest.size() && rest[i].first == m; ++i) {
            auto const position = rest[i].second;
            delta += handled.marked_before(position) - handled.marked_before(from);
            if (delta > maxint)
                return false;
            // Output delta as a generalized variable-length integer.
            auto q = static_cast<std::uint32_t>(delta);
            for (std::uint32_t k = base;; k += base) {
                std::uint32_t const t = k <= bias ? tmin : (k >= bias + tmax ? tmax : k - bias);
                if (q < t)
                    break;
                out += encode_digit(t + (q - t) % (base - t));
                q = (q - t) / (base - t);
            }
            out += encode_digit(q);
            bias = adapt(static_cast<std::uint32_t>(delta), h + 1, h == b);
            delta = 0;
            ++h;
            from = position + 1;
        }
        for (std::size_t k = group_begin; k < i; ++k)
            handled.mark(rest[k].second);
        // The pass goes on over the handled code points after the last insertion, then to the next value.
        delta += handled.marked_before(label.size()) - handled.marked_before(from) + 1;
        ++n;
    }
    return true;
}

} // namespace url::detail
