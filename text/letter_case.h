// Letter case of names compared without regard to it (sheet names): the
// Latin, Greek and Cyrillic letters that sheet names are written in.
#pragma once

#include <string>
#include <string_view>

namespace gridport {

// Upper-cases UTF-16 text for name comparisons: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic letters; every other unit stays as it is.
std::u16string UpperCaseWide(std::u16string_view text);

}  // namespace gridport
