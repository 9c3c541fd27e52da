// What the checking parser of number formats (excel_mask) and the
// displayed-value parser (display_format) read alike: letters without case,
// their token lists, and Excel's reading of a run of one date letter.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace gridport {

// ASCII letters upper-cased; format codes are matched without case.
inline char16_t UpperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Whether text holds `what` (upper-case) at `at`, ignoring ASCII case.
inline bool StartsWithIgnoringCase(std::u16string_view text, std::size_t at, std::u16string_view what) {
  if (text.size() - at < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if (UpperAscii(text[at + i]) != what[i]) return false;
  return true;
}

// Appends a token of `kind` to a section's token list.
template <typename Tokens, typename Kind>
auto& AddToken(Tokens& tokens, Kind kind) {
  tokens.emplace_back();
  tokens.back().Kind = kind;
  return tokens.back();
}

// Appends literal text, joined to a literal token just before it.
template <typename Tokens, typename Kind>
void AddLiteral(Tokens& tokens, Kind literal, std::u16string_view text) {
  if (!tokens.empty() && tokens.back().Kind == literal) {
    tokens.back().Text.append(text);
    return;
  }
  AddToken(tokens, literal).Text.assign(text);
}

// Excel's reading of a run of one date letter: which field d, y, h, s or m
// (any case) makes and how many letters count, and the rule that m or mm
// means minutes right after an hour or right before seconds.

// A parser's own token kinds for the date fields.
template <typename Kind>
struct TDateKinds {
  Kind Day, Year, Hour, ElapsedHours, Minute, Month, Second;
};

// Reads the run of s[i]'s letter; `last` is the latest date token so far
// (null for none) and may be turned from months into minutes; emit(kind,
// count) appends the run's token, after which `last` is not touched (the
// append may move it). Returns the index after the run.
template <typename Token, typename Kind, typename Emit>
std::size_t ReadDateLetterRun(std::u16string_view s, std::size_t i, const TDateKinds<Kind>& kinds, Token* last,
                              Emit emit) {
  const char16_t letter = UpperAscii(s[i]);
  std::size_t j = i;
  while (j < s.size() && UpperAscii(s[j]) == letter) ++j;
  const int n = static_cast<int>(j - i);
  switch (letter) {
    case u'D':
      emit(kinds.Day, std::min(n, 4));
      break;
    case u'Y':
      emit(kinds.Year, n <= 2 ? 2 : 4);
      break;
    case u'H':
      emit(kinds.Hour, std::min(n, 2));
      break;
    case u'S':
      if (last != nullptr && last->Kind == kinds.Month && last->Count <= 2) last->Kind = kinds.Minute;
      emit(kinds.Second, std::min(n, 2));
      break;
    default: {  // M
      const bool after_hour =
          last != nullptr && n <= 2 && (last->Kind == kinds.Hour || last->Kind == kinds.ElapsedHours);
      emit(after_hour ? kinds.Minute : kinds.Month, std::min(n, 5));
      break;
    }
  }
  return j;
}

}  // namespace gridport
