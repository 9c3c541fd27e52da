/*
 * Upper-cases UTF-16 text one unit at a time by fixed rules: ASCII and fixed offsets for some
 * ranges, special cases for single units, and even/odd pairing in Latin Extended-A and Cyrillic
 * ranges.
 */
#include "text/letter_case.h"

namespace gridport {

std::u16string UpperCaseWide(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    // ASCII lower-case letters move down by 0x20: 'a' (0x61) becomes 'A' (0x41).
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
    } else if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
               (c >= 0x430 && c <= 0x44F)) {
      c = static_cast<char16_t>(c - 0x20);
    } else if (c == 0xFF) {
      c = 0x178;
    } else if (c == 0x3C2) {
      c = 0x3A3;
    } else if (c >= 0x450 && c <= 0x45F) {
      // Units 0x450 to 0x45F move down by 0x50, for example 0x451 becomes 0x401.
      c = static_cast<char16_t>(c - 0x50);
    } else if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177) || (c >= 0x460 && c <= 0x4BF) ||
               (c >= 0x4D0 && c <= 0x52F)) {
      // Example: 0x101 is odd and becomes 0x100; 0x100 stays.
      if (c & 1) c = static_cast<char16_t>(c - 1);  // pairs: even upper, odd lower
    } else if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) {
      // Example: 0x13A is even and becomes 0x139; 0x139 stays.
      if (!(c & 1)) c = static_cast<char16_t>(c - 1);  // pairs: odd upper, even lower
    }
  }
  return out;
}

}  // namespace gridport
