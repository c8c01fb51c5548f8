#pragma once

// Path texts in POSIX form, as the path operations give them to pages: pure text work, no file system.
#include <span>
#include <string>
#include <string_view>

namespace fw::paths {

// Folds ".", ".." and repeated '/'; keeps a trailing '/'; the empty path is ".".
std::string normalize(std::string_view path);
// Joins the non-empty parts with '/' and normalizes; no parts give ".".
std::string join(std::span<std::string const> parts);
// The absolute path that the parts lead to from `cwd`, read right to left up to the first absolute one;
// normalized, without a trailing '/'.
std::string resolve(std::span<std::string const> parts, std::string_view cwd);
std::string dirname(std::string_view path);
// The last component; `ext`, when the component ends in it and is longer, is cut off.
std::string basename(std::string_view path, std::string_view ext = {});
// From the last '.' of the last component, unless that '.' starts it; "" when there is none.
std::string extname(std::string_view path);
bool is_absolute(std::string_view path) noexcept;

} // namespace fw::paths
