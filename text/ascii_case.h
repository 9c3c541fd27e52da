// ASCII letter case. The names a file format compares without regard to case
// (stream names in a compound file, file extensions) fold the letters A to Z
// only: every other character, also a non-ASCII capital, stays as it is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gridport {

template <typename Char>
constexpr Char AsciiLower(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? static_cast<Char>(c + (Char('a') - Char('A'))) : c;
}

template <typename Char>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}
inline bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return EqualsIgnoringAsciiCase<char16_t>(a, b);
}
inline bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase<char>(a, b);
}

template <typename Char>
void LowerAsciiInPlace(std::basic_string<Char>& text) {
  for (Char& c : text) c = AsciiLower(c);
}

}  // namespace gridport
