// Letters as DOS cases them: a to z only, whatever the locale.
#pragma once

namespace yol {

constexpr char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace yol
