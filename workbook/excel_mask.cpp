/*
 * Splits an Excel number-format text into at most four sections at semicolons outside double
 * quotes, and turns each section into a list of mask tokens. The tokens cover digit placeholders,
 * decimal point, percent, exponent, text, date and time parts, AM/PM and literal text, and each
 * section also gets flags for thousands, scaling, colour, text and date/time. TExcelMask::Parse
 * keeps the text in mask_ and gives each section to a new TSectionParser. That parser walks the
 * characters once and ends by inserting a start-of-number marker before the first numeric token.
 */
#include "workbook/excel_mask.h"

#include <algorithm>

#include "workbook/format_code_reading.h"
#include "workbook/xls_error.h"

namespace gridport {

namespace {

// Case-insensitive; any other letter that reaches the end of Step becomes one literal character.
bool IsDateLetter(char16_t c) {
  switch (UpperAscii(c)) {
    case u'D':
    case u'M':
    case u'Y':
    case u'H':
    case u'S':
      return true;
    default:
      return false;
  }
}

struct TColorName {
  std::u16string_view Name;
  std::uint32_t Color;
};
// Bracket content is upper-cased before comparison, so "[Red]" matches; a match sets the section's
// colour and emits no text.
constexpr TColorName kColors[] = {
    {u"BLACK", 0x000000}, {u"CYAN", 0xFF00FF},  {u"MAGENTA", 0x800080}, {u"WHITE", 0xFFFFFF},
    {u"BLUE", 0xFF0000},  {u"GREEN", 0x008000}, {u"RED", 0x0000FF},     {u"YELLOW", 0x00FFFF},
};

// Reads one section's tokens.
class TSectionParser {
 public:
  TSectionParser(std::u16string_view text, TMaskSection& section) : s_(text), out_(section) {}

  // Each Step returns the index after what it consumed. Example "#,##0,,": each placeholder resets
  // the comma count and the two trailing commas give Scaling 2, capped at 4. Any comma at all sets
  // Thousands.
  void Run() {
    std::size_t i = 0;
    while (i < s_.size()) i = Step(i);
    // Scaling: the commas that follow the last digit placeholder.
    if (seen_digit_) out_.Scaling = std::min(commas_after_digit_, 4);
    InsertStartOfNumber();
  }

 private:
  std::size_t Step(std::size_t i) {
    char16_t c = s_[i];
    switch (c) {
      // An unclosed quote makes the rest of the section literal; the min keeps the index from
      // passing the end.
      case u'"': {
        std::size_t end = s_.find(u'"', i + 1);
        if (end == std::u16string_view::npos) end = s_.size();
        Literal(s_.substr(i + 1, end - i - 1));
        return std::min(end + 1, s_.size());
      }
      // A trailing backslash adds nothing; i + 2 then lies past the end, which still ends the loop
      // in Run.
      case u'\\':
        if (i + 1 < s_.size()) Literal(s_.substr(i + 1, 1));
        return i + 2;
      // "_" and the character after it produce no token; "*" alone is dropped and its following
      // character is read normally by the next Step.
      case u'_':
        return i + 2;
      case u'*':
        return i + 1;
      case u'#':
        Digit(mtkDigitOptional);
        return i + 1;
      case u'?':
        Digit(mtkDigitSpace);
        return i + 1;
      case u'0':
        Digit(mtkDigitZero);
        return i + 1;
      case u'.':
        NumberPart(mtkDecimalPoint);
        return i + 1;
      case u'%':
        Add(mtkPercent);
        return i + 1;
      case u',':
        out_.Thousands = true;
        ++commas_after_digit_;
        return i + 1;
      case u'@':
        Add(mtkText);
        out_.IsText = true;
        return i + 1;
      case u'[':
        return Bracket(i);
      default:
        break;
    }
    // Only E followed by + or - is an exponent; a bare E falls through to literal text.
    if ((c == u'E' || c == u'e') && i + 1 < s_.size() && (s_[i + 1] == u'+' || s_[i + 1] == u'-')) {
      TMaskToken& t = Add(mtkExponent);
      t.Sign = s_[i + 1];
      return i + 2;
    }
    // The 12-hour flag goes to the nearest earlier hour token only, so an hour written after AM/PM
    // stays 24-hour.
    if (StartsWithIgnoringCase(s_, i, u"AM/PM") || StartsWithIgnoringCase(s_, i, u"A/P")) {
      std::size_t n = StartsWithIgnoringCase(s_, i, u"AM/PM") ? 5 : 3;
      Add(mtkAmPm).Text.assign(s_.substr(i, n));
      for (auto it = out_.Tokens.rbegin(); it != out_.Tokens.rend(); ++it)
        if (it->Kind == mtkHour) {
          it->TwelveHour = true;
          break;
        }
      return i + n;
    }
    if (IsDateLetter(c)) return DateRun(i);
    Literal(s_.substr(i, 1));
    return i + 1;
  }

  // Gives the reader the most recent date token (null before any), and each token it reads goes
  // through DateToken so last_date_ follows along.
  std::size_t DateRun(std::size_t i) {
    static constexpr TDateKinds<TMaskTokenKind> kKinds{mtkDay, mtkYear, mtkHour, mtkElapsedHours, mtkMinute, mtkMonth, mtkSecond};
    TMaskToken* last = last_date_ >= 0 ? &out_.Tokens[static_cast<std::size_t>(last_date_)] : nullptr;
    return ReadDateLetterRun(s_, i, kKinds, last, [this](TMaskTokenKind kind, int count) { DateToken(kind, count); });
  }

  // Only [h], [m], [s] and their doubled forms are elapsed units. For "[$kr-x]" the literal is
  // "KR", because the content was upper-cased. Any other unknown bracket stays literal with its
  // brackets and its original case.
  std::size_t Bracket(std::size_t i) {
    std::size_t end = s_.find(u']', i + 1);
    if (end == std::u16string_view::npos) {
      Literal(s_.substr(i));
      return s_.size();
    }
    std::u16string content(s_.substr(i + 1, end - i - 1));
    for (char16_t& ch : content) ch = UpperAscii(ch);
    if (content == u"H" || content == u"HH") {
      DateToken(mtkElapsedHours, static_cast<int>(content.size()));
    } else if (content == u"M" || content == u"MM") {
      DateToken(mtkElapsedMinutes, static_cast<int>(content.size()));
    } else if (content == u"S" || content == u"SS") {
      DateToken(mtkElapsedSeconds, static_cast<int>(content.size()));
    } else if (!content.empty() && content[0] == u'$') {
      std::size_t dash = content.find(u'-');
      Literal(std::u16string_view(content).substr(1, dash == std::u16string::npos ? std::u16string::npos : dash - 1));
    } else {
      bool color = false;
      for (const TColorName& k : kColors)
        if (content == k.Name) {
          out_.HasColor = true;
          out_.Color = k.Color;
          color = true;
        }
      // Conditions such as [>100] and locale codes are not interpreted.
      if (!color) Literal(s_.substr(i, end - i + 1));
    }
    return end + 1;
  }

  TMaskToken& Add(TMaskTokenKind kind) { return AddToken(out_.Tokens, kind); }
  void Literal(std::u16string_view text) { AddLiteral(out_.Tokens, mtkLiteral, text); }
  void DateToken(TMaskTokenKind kind, int count) {
    Add(kind).Count = count;
    last_date_ = static_cast<int>(out_.Tokens.size()) - 1;
    out_.IsDateTime = true;
  }
  void Digit(TMaskTokenKind kind) {
    seen_digit_ = true;
    commas_after_digit_ = 0;
    NumberPart(kind);
  }
  void NumberPart(TMaskTokenKind kind) {
    if (first_number_ < 0) first_number_ = static_cast<int>(out_.Tokens.size());
    Add(kind);
  }
  // Runs after the whole section is read. When the first numeric token is a digit, the section
  // stops counting as date/time. For "hh:mm:ss.00" it starts at the decimal point, so the section
  // stays date/time with fractional seconds.
  void InsertStartOfNumber() {
    if (first_number_ < 0) return;
    auto at = out_.Tokens.begin() + first_number_;
    if (at->Kind != mtkDecimalPoint) out_.IsDateTime = false;
    TMaskToken start;
    start.Kind = mtkStartOfNumber;
    out_.Tokens.insert(at, start);
  }

  std::u16string_view s_;
  TMaskSection& out_;
  int last_date_ = -1;
  int first_number_ = -1;
  bool seen_digit_ = false;
  int commas_after_digit_ = 0;
};

}  // namespace

// Only the exact upper-case "GENERAL" becomes "@". Empty text yields one empty section; "0;"
// yields two sections, the second empty.
void TExcelMask::Parse(std::u16string_view text) {
  if (text.size() >= 256) throw EXLSError("Format string more than 255 characthers");
  mask_.assign(text == u"GENERAL" ? std::u16string_view(u"@") : text);
  sections_.clear();
  std::u16string_view rest = mask_;
  // Sections end at ";" outside double quotes; a fifth section is ignored.
  while (sections_.size() < 4) {
    bool quoted = false;
    std::size_t end = 0;
    while (end < rest.size() && (quoted || rest[end] != u';')) {
      if (rest[end] == u'"') quoted = !quoted;
      ++end;
    }
    sections_.emplace_back();
    TSectionParser(rest.substr(0, end), sections_.back()).Run();
    if (end >= rest.size()) break;
    rest = rest.substr(end + 1);
  }
}

}  // namespace gridport
