/*
 * Turns a cell's number and its number-format code into the UTF-16 text a spreadsheet shows.
 * TDisplayFormat splits the code into at most four sections; TSectionParser reads each into
 * tokens, classifies it and resolves its commas. Render then picks a section by sign or by
 * bracketed conditions and passes it to RenderNumber, RenderScientific, RenderFraction or
 * RenderDate, falling back to plain General text. Every writer goes through TOut, which drops
 * characters past kDisplayTextCapacity. TDisplayFormats parses lazily and caches one format per
 * number-format id, and a pointer per cell-format index.
 */
#include "workbook/display_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>

#include "workbook/cell_formats.h"
#include "workbook/civil_date.h"
#include "workbook/format_code_reading.h"
#include "workbook/number_formats.h"
#include "workbook/number_text.h"
#include "workbook/workbook.h"

namespace gridport {

// Kinds of parsed tokens. fkComma never survives parsing: ResolveCommas turns some commas into
// empty literals, and Run turns the rest into a literal ",".
enum TFmtKind : std::uint8_t {
  fkLiteral,           // Text
  fkDigit,             // Char: '0', '#' or '?'
  fkPoint,             // the decimal point (a literal "." in date sections)
  fkComma,             // resolved after parsing: thousands, scaling or literal
  fkPercent,
  fkExponent,          // Char: 'E' or 'e'; Sign: '+' or '-'
  fkSlash,             // the fraction bar
  fkFixedDenominator,  // Value
  fkGeneral,
  fkText,              // "@"
  fkYear,              // Count 2 or 4
  fkMonth,             // Count 1..5
  fkDay,               // Count 1..4
  fkHour,              // Count 1..2
  fkMinute,            // Count 1..2
  fkSecond,            // Count 1..2
  fkSubSecond,         // Count 1..3 decimals of the seconds
  fkAmPm,              // Text: "AM/PM" or "A/P" as written
  fkElapsedHours,      // Count: least digits
  fkElapsedMinutes,
  fkElapsedSeconds,
};

// One parsed element of a section. Which of Count, Char, Sign, Value and Text carries meaning
// depends on Kind, as listed beside each kind.
struct TFmtToken {
  TFmtKind Kind = fkLiteral;
  std::uint8_t Count = 0;
  char16_t Char = 0;
  char16_t Sign = 0;
  std::int32_t Value = 0;
  std::u16string Text;
};

enum TSectionKind : std::uint8_t { skLiteral, skNumber, skScientific, skFraction, skDate, skGeneral, skText };
enum TConditionOp : std::uint8_t { coNone, coLess, coLessEqual, coGreater, coGreaterEqual, coEqual, coNotEqual };

// One parsed section. Shift is applied to the decimal point before rounding: "0.0%" has Shift 2,
// "0," has -3, "0%," has -1.
struct TFormatSection {
  std::vector<TFmtToken> Tokens;
  TSectionKind Kind = skLiteral;
  TConditionOp Op = coNone;
  double Operand = 0;
  int Names = -1;  // a [$-lcid] tag's TDateNames, -1: the user's
  bool Thousands = false;
  int Shift = 0;  // decimal places the point moves right: 2 per percent, -3 per scaling comma
  bool TwelveHour = false;
  bool GenitiveMonths = false;  // a day number precedes a full month name
  int SubSecondDigits = 0;

  // Without a condition (coNone) every value matches, so a plain section after a conditional one
  // takes what the condition rejected.
  bool Matches(double v) const {
    switch (Op) {
      case coLess: return v < Operand;
      case coLessEqual: return v <= Operand;
      case coGreater: return v > Operand;
      case coGreaterEqual: return v >= Operand;
      case coEqual: return v == Operand;
      case coNotEqual: return v != Operand;
      default: return true;
    }
  }
};

namespace {

bool IsDigitToken(const TFmtToken& t) { return t.Kind == fkDigit; }

// ---------------------------------------------------------------- parsing

class TSectionParser {
 public:
  // Keeps a view of the text and writes into the section it is given; the text must outlive Run.
  TSectionParser(std::u16string_view text, TFormatSection& section) : s_(text), out_(section) {}

  // Step returns the index after what it consumed, possibly past the end, which ends the loop.
  // Classify must run before ResolveCommas because commas mean something only in number,
  // scientific and fraction sections; the last loop makes every comma still unresolved a literal
  // ",".
  void Run() {
    std::size_t i = 0;
    while (i < s_.size()) i = Step(i);
    Classify();
    if (out_.Kind == skNumber || out_.Kind == skScientific || out_.Kind == skFraction) ResolveCommas();
    for (TFmtToken& t : out_.Tokens)
      if (t.Kind == fkComma) {
        t.Kind = fkLiteral;
        t.Text.assign(1, u',');
      }
  }

 private:
  std::size_t Step(std::size_t i) {
    const char16_t c = s_[i];
    switch (c) {
      // A quoted run is one literal; an unclosed quote takes the rest of the section.
      case u'"': {
        std::size_t end = s_.find(u'"', i + 1);
        if (end == std::u16string_view::npos) end = s_.size();
        Literal(s_.substr(i + 1, end - i - 1));
        return end + 1;
      }
      // The escaped character is a one-character literal; a backslash at the very end writes
      // nothing.
      case u'\\':
        if (i + 1 < s_.size()) Literal(s_.substr(i + 1, 1));
        return i + 2;
      // "_)" consumes the ")" and writes one space, the width it would take.
      case u'_':  // the width of the next character: one space here
        Literal(u" ");
        return i + 2;
      // The fill character is consumed and nothing is written.
      case u'*':  // repeat the next character to fill the cell: a cell has no width here
        return i + 2;
      case u'#':
      case u'?':
      case u'0':
        Add(fkDigit).Char = c;
        return i + 1;
      case u'.':
        return Point(i);
      case u',':
        Add(fkComma);
        return i + 1;
      case u'%':
        Add(fkPercent);
        return i + 1;
      case u'@':
        Add(fkText);
        return i + 1;
      case u'/':
        return Slash(i);
      case u'[':
        return Bracket(i);
      default:
        break;
    }
    // "E" or "e" is an exponent only with a sign right after it ("0.0E+00"); otherwise it falls
    // through to a literal.
    if ((c == u'E' || c == u'e') && i + 1 < s_.size() && (s_[i + 1] == u'+' || s_[i + 1] == u'-')) {
      TFmtToken& t = Add(fkExponent);
      t.Char = c;
      t.Sign = s_[i + 1];
      return i + 2;
    }
    // Checked before the date letters so that the "M" of "AM/PM" is not read as a month. One AM/PM
    // token makes every hour in the section twelve-hour.
    if (StartsWithIgnoringCase(s_, i, u"AM/PM") || StartsWithIgnoringCase(s_, i, u"A/P")) {
      const std::size_t n = StartsWithIgnoringCase(s_, i, u"AM/PM") ? 5 : 3;
      Add(fkAmPm).Text.assign(s_.substr(i, n));
      out_.TwelveHour = true;
      return i + n;
    }
    // Matched without regard to case and consumed whole, seven characters.
    if (StartsWithIgnoringCase(s_, i, u"GENERAL")) {
      Add(fkGeneral);
      return i + 7;
    }
    // D, M, Y, H and S in either case start a run of date letters; any other character is a
    // one-character literal.
    switch (UpperAscii(c)) {
      case u'D':
      case u'M':
      case u'Y':
      case u'H':
      case u'S':
        return DateRun(i);
      default:
        Literal(s_.substr(i, 1));
        return i + 1;
    }
  }

  // Fractional seconds: a point and zeros right after a seconds token.
  std::size_t Point(std::size_t i) {
    // Only right after a seconds token: in "ss.00" the point and its two zeros become one
    // fkSubSecond of Count 2. All zeros are consumed, but at most 3 are counted, so "ss.0000"
    // shows three decimals. SubSecondDigits, the largest count, sets the tick precision in
    // RenderDate.
    if (last_date_ >= 0) {
      const TFmtKind k = out_.Tokens[static_cast<std::size_t>(last_date_)].Kind;
      const bool after_seconds = (k == fkSecond || k == fkElapsedSeconds) &&
                                 last_date_ == static_cast<int>(out_.Tokens.size()) - 1;
      std::size_t j = i + 1;
      while (j < s_.size() && s_[j] == u'0') ++j;
      if (after_seconds && j > i + 1) {
        const int n = std::min<int>(static_cast<int>(j - i - 1), 3);
        Add(fkSubSecond).Count = static_cast<std::uint8_t>(n);
        out_.SubSecondDigits = std::max(out_.SubSecondDigits, n);
        return j;
      }
    }
    // A plain point; in a date section Classify makes it a literal ".", as in "dd.mm.yyyy".
    Add(fkPoint);
    return i + 1;
  }

  // A fraction bar follows digit placeholders; a fixed denominator is a
  // number written after it ("# ?/8", "0/100").
  std::size_t Slash(std::size_t i) {
    // A slash is a fraction bar only right after a digit placeholder and only once per section;
    // "mm/dd" or a second slash stays literal.
    if (out_.Tokens.empty() || !IsDigitToken(out_.Tokens.back()) || has_slash_) {
      Literal(u"/");
      return i + 1;
    }
    has_slash_ = true;
    Add(fkSlash);
    std::size_t j = i + 1;
    // A denominator must start with 1 to 9. Digits keep being consumed once the value reaches
    // 100,000,000, but no longer added, so the value fits in 32 bits.
    if (j < s_.size() && s_[j] >= u'1' && s_[j] <= u'9') {
      std::int32_t value = 0;
      while (j < s_.size() && s_[j] >= u'0' && s_[j] <= u'9') {
        if (value < 100000000) value = value * 10 + (s_[j] - u'0');
        ++j;
      }
      Add(fkFixedDenominator).Value = value;
    }
    return j;
  }

  // The shared reader gets the last date token, if any, and reports each token it forms through
  // DateToken, which keeps last_date_ current for the next run and for Point.
  std::size_t DateRun(std::size_t i) {
    static constexpr TDateKinds<TFmtKind> kKinds{fkDay, fkYear, fkHour, fkElapsedHours, fkMinute, fkMonth, fkSecond};
    TFmtToken* last = last_date_ >= 0 ? &out_.Tokens[static_cast<std::size_t>(last_date_)] : nullptr;
    return ReadDateLetterRun(s_, i, kKinds, last, [this](TFmtKind kind, int count) { DateToken(kind, count); });
  }

  // An unclosed "[" makes the rest of the section literal.
  std::size_t Bracket(std::size_t i) {
    const std::size_t end = s_.find(u']', i + 1);
    if (end == std::u16string_view::npos) {
      Literal(s_.substr(i));
      return s_.size();
    }
    const std::u16string_view content = s_.substr(i + 1, end - i - 1);
    if (!content.empty()) {
      const char16_t first = UpperAscii(content[0]);
      const bool same = std::all_of(content.begin(), content.end(), [&](char16_t ch) { return UpperAscii(ch) == first; });
      // "[h]", "[mm]" and "[sss]" (one letter repeated, any case) are elapsed hours, minutes or
      // seconds, with at most 9 digits of padding.
      if (same && (first == u'H' || first == u'M' || first == u'S')) {
        const int n = std::min<int>(static_cast<int>(content.size()), 9);
        DateToken(first == u'H' ? fkElapsedHours : first == u'M' ? fkElapsedMinutes : fkElapsedSeconds, n);
        return end + 1;
      }
      if (first == u'$') {
        Currency(content.substr(1));
        return end + 1;
      }
      if (first == u'<' || first == u'>' || first == u'=') {
        Condition(content);
        return end + 1;
      }
    }
    // Colours ([Red], [Color 10]) and other tags ([DBNum1]) change no text.
    return end + 1;
  }

  // [$€-407]: the symbol before the dash, then the locale id in hex.
  void Currency(std::u16string_view content) {
    // Example "[$€-407]": content is "€-407", the literal is "€", the hex digits give lcid 0x407
    // and language 0x007, which is neither 0 nor 0x19, so Names becomes dnEnglish. Without a dash
    // only the symbol is written. Hex reading stops at the first non-hex character.
    const std::size_t dash = content.find(u'-');
    Literal(content.substr(0, dash));
    if (dash == std::u16string_view::npos) return;
    std::uint32_t lcid = 0;
    for (std::size_t k = dash + 1; k < content.size(); ++k) {
      const char16_t h = UpperAscii(content[k]);
      int digit = -1;
      if (h >= u'0' && h <= u'9') digit = h - u'0';
      if (h >= u'A' && h <= u'F') digit = h - u'A' + 10;
      if (digit < 0) break;
      // Only the low 28 bits are kept, so a long run of hex digits cannot overflow the register.
      lcid = ((lcid << 4) | static_cast<std::uint32_t>(digit)) & 0xFFFFFFFu;
    }
    // The language is the low 10 bits (0x19 Russian); system formats such
    // as F800 keep the user's names.
    const std::uint32_t language = lcid & 0x3FF;
    // Example "[$-F800]": lcid 0xF800, its low 16 bits are at least 0xF000, so Names stays -1 and
    // RenderDate uses the locale's names.
    if ((lcid & 0xFFFF) >= 0xF000 || language == 0) return;
    out_.Names = language == 0x19 ? dnRussian : dnEnglish;
  }

  // Reaches here only when the content starts with <, > or =, so op is always set; "<>" is
  // coNotEqual. Spaces are dropped and non-ASCII characters become "?", which makes from_chars
  // fail.
  void Condition(std::u16string_view content) {
    std::size_t k = 0;
    auto next = [&](char16_t ch) {
      if (k < content.size() && content[k] == ch) {
        ++k;
        return true;
      }
      return false;
    };
    TConditionOp op = coNone;
    if (next(u'<')) {
      op = next(u'=') ? coLessEqual : next(u'>') ? coNotEqual : coLess;
    } else if (next(u'>')) {
      op = next(u'=') ? coGreaterEqual : coGreater;
    } else if (next(u'=')) {
      op = coEqual;
    }
    char number[64];
    std::size_t n = 0;
    for (; k < content.size() && n < sizeof number; ++k)
      if (content[k] != u' ') number[n++] = content[k] < 0x80 ? static_cast<char>(content[k]) : '?';
    double value = 0;
    const auto parsed = std::from_chars(number, number + n, value);
    // from_chars takes no leading "+", so "[>=+5]" fails too; a failed number leaves the section
    // without a condition.
    if (parsed.ec != std::errc() || parsed.ptr != number + n) return;  // not a condition Excel takes
    out_.Op = op;
    out_.Operand = value;
  }

  TFmtToken& Add(TFmtKind kind) { return AddToken(out_.Tokens, kind); }
  void Literal(std::u16string_view text) { AddLiteral(out_.Tokens, fkLiteral, text); }
  // Records the index of the newest date token for Point and DateRun.
  void DateToken(TFmtKind kind, int count) {
    Add(kind).Count = static_cast<std::uint8_t>(count);
    last_date_ = static_cast<int>(out_.Tokens.size()) - 1;
  }

  // One date or time token makes the whole section a date. Otherwise the first that applies wins:
  // slash, exponent with placeholders, placeholders or a point, General, "@", and otherwise a
  // literal-only section.
  void Classify() {
    bool date = false, slash = false, exponent = false, digits = false, general = false, text = false;
    bool day_number = false;
    for (const TFmtToken& t : out_.Tokens) {
      switch (t.Kind) {
        case fkYear:
        case fkMonth:
        case fkDay:
        case fkHour:
        case fkMinute:
        case fkSecond:
        case fkSubSecond:
        case fkAmPm:
        case fkElapsedHours:
        case fkElapsedMinutes:
        case fkElapsedSeconds:
          date = true;
          // Only a day number ("d" or "dd") counts; "ddd" and "dddd" are weekday names.
          if (t.Kind == fkDay && t.Count <= 2) day_number = true;
          // Genitive month names need the day number first: "d mmmm" sets it, "mmmm d" does not.
          if (t.Kind == fkMonth && t.Count == 4 && day_number) out_.GenitiveMonths = true;
          break;
        case fkSlash: slash = true; break;
        case fkExponent: exponent = true; break;
        case fkDigit:
        case fkPoint: digits = true; break;
        case fkGeneral: general = true; break;
        case fkText: text = true; break;
        default: break;
      }
    }
    if (date)
      out_.Kind = skDate;
    else if (slash)
      out_.Kind = skFraction;
    else if (exponent && digits)
      out_.Kind = skScientific;
    else if (digits)
      out_.Kind = skNumber;
    else if (general)
      out_.Kind = skGeneral;
    else if (text)
      out_.Kind = skText;
    else
      out_.Kind = skLiteral;
    // Number placeholders in a date section are written as typed, so "0" in a date format is a
    // literal "0".
    if (out_.Kind == skDate) {
      // Outside dates and times the number tokens are the characters written.
      for (TFmtToken& t : out_.Tokens) {
        if (t.Kind == fkDigit) {
          t.Text.assign(1, t.Char);
          t.Kind = fkLiteral;
        } else if (t.Kind == fkPoint || t.Kind == fkComma || t.Kind == fkPercent) {
          // assign(count, char): GCC 12 warns falsely (-Wrestrict) on a literal assigned at -O2.
          t.Text.assign(1, t.Kind == fkPoint ? u'.' : t.Kind == fkComma ? u',' : u'%');
          t.Kind = fkLiteral;
        }
      }
    }
    // Each percent sign moves the point two places right: "0%%" shows 0.5 as 5000.
    for (const TFmtToken& t : out_.Tokens)
      if (t.Kind == fkPercent && out_.Kind != skDate) out_.Shift += 2;
  }

  // A comma between two integer placeholders turns on the thousands
  // separator; commas right after the last placeholder (before the point or
  // at the end) divide by 1000 each; any other comma is literal.
  void ResolveCommas() {
    // Example "#,##0,": the first comma has "#" before it and "##0" after it in the integer part,
    // so it turns on Thousands; the last comma follows the final placeholder with none after it,
    // so it adds -3 to Shift. A comma after the point with a digit after it, as in "0.0,0", is
    // neither and becomes a literal in Run.
    auto& t = out_.Tokens;
    bool before_point = true;
    for (std::size_t k = 0; k < t.size(); ++k) {
      if (t[k].Kind == fkPoint || t[k].Kind == fkExponent || t[k].Kind == fkSlash) before_point = false;
      if (t[k].Kind != fkComma) continue;
      std::size_t run_end = k;
      while (run_end < t.size() && t[run_end].Kind == fkComma) ++run_end;
      // A point before the comma counts too: "0.," divides by 1000.
      const bool digit_before = k > 0 && (IsDigitToken(t[k - 1]) || t[k - 1].Kind == fkPoint);
      bool digit_after = false;  // another placeholder of the same number part follows
      for (std::size_t m = run_end; m < t.size(); ++m) {
        if (t[m].Kind == fkPoint || t[m].Kind == fkExponent || t[m].Kind == fkSlash) break;
        if (IsDigitToken(t[m])) {
          digit_after = true;
          break;
        }
      }
      if (digit_before && digit_after && before_point) {
        out_.Thousands = true;
        // Resolved commas become empty literals: they print nothing but keep the token positions
        // that LayoutOf counts.
        for (std::size_t m = k; m < run_end; ++m) t[m].Kind = fkLiteral, t[m].Text.clear();
      } else if (digit_before && !digit_after) {
        out_.Shift -= 3 * static_cast<int>(run_end - k);
        for (std::size_t m = k; m < run_end; ++m) t[m].Kind = fkLiteral, t[m].Text.clear();
      }
      // The whole run of commas is handled at once; the loop's increment moves past it.
      k = run_end - 1;
    }
  }

  std::u16string_view s_;
  TFormatSection& out_;
  int last_date_ = -1;
  bool has_slash_ = false;
};

// ---------------------------------------------------------------- output

struct TOut {
  // p is the caller's buffer; Put ignores characters once n reaches kDisplayTextCapacity, so a
  // long result is cut short rather than written past the buffer.
  char16_t* p;
  std::size_t n = 0;
  // What a General token inside a section shows: the magnitude, or under
  // conditions the signed value.
  double General = 0;
  void Put(char16_t c) {
    if (n < kDisplayTextCapacity) p[n++] = c;
  }
  void Put(std::u16string_view s) {
    for (char16_t c : s) Put(c);
  }
  void Ascii(const char* s, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) Put(static_cast<char16_t>(s[k]));
  }
  // value in at least `width` digits.
  void Number(std::uint64_t value, int width) {
    // The do-while writes "0" for zero. width pads with leading zeros: Number(7, 2) gives "07",
    // and a width of 0 pads nothing. Twenty digits are enough for any 64-bit value.
    char digits[24];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && count < 24);
    for (int k = count; k < width; ++k) Put(u'0');
    while (count > 0) Put(static_cast<char16_t>(digits[--count]));
  }
};

// A non-negative value as the 15 significant digits of its raw text:
// value = 0.d[0]d[1]..d[n-1] x 10^Point, no leading or trailing zeros (n = 0
// for zero). Excel rounds what it shows from these digits, so that 0.995
// shows as 1.00 with two decimals, whatever the binary value below it.
struct TDecimal {
  // Digits are kept as characters; at most 20 are stored.
  char D[20];
  int N = 0;
  int Point = 0;

  // Example 0.995, read as "0.995": one digit before the point, one leading zero, D = "995", Point
  // = 1 + 0 - 1 = 0. For "0.00123" the three leading zeros give Point = 1 - 3 = -2; for "1.5E+20"
  // Point = 1 + 20 = 21.
  void From(double value) {
    char text[kNumberTextCapacity];
    const std::size_t length = FormatNumberTextAscii(value, '.', text);
    N = 0;
    int before_point = 0;
    int exponent = 0;
    bool point = false;
    int leading_zeros = 0;
    for (std::size_t k = 0; k < length; ++k) {
      const char c = text[k];
      if (c == '.') {
        point = true;
      } else if (c == 'E') {
        // The text has no terminator: the exponent's digits end with it.
        const bool minus = k + 1 < length && text[k + 1] == '-';
        for (std::size_t m = k + 1; m < length; ++m)
          if (text[m] >= '0' && text[m] <= '9') exponent = exponent * 10 + (text[m] - '0');
        if (minus) exponent = -exponent;
        break;
      } else if (c >= '0' && c <= '9') {
        if (!point) ++before_point;
        if (N == 0 && c == '0') {
          ++leading_zeros;
        } else if (N < 20) {
          D[N++] = c;
        }
      }
    }
    while (N > 0 && D[N - 1] == '0') --N;
    Point = N == 0 ? 0 : before_point + exponent - leading_zeros;
  }

  // Keeps `keep` significant digits, half away from zero.
  void Round(int keep) {
    // Example RoundDecimals(2) on 0.995: keep = 2, D[2] is '5' so it rounds up; both nines carry,
    // k falls below 0, and the value becomes D = "1", Point 1, that is 1.00.
    if (keep >= N) return;
    // A negative keep means the value lies below half a unit of the last place kept (0.0004 with
    // two decimals: Point -3, keep -1), so it becomes zero.
    if (keep < 0) {
      N = 0;
      Point = 0;
      return;
    }
    const bool up = D[keep] >= '5';
    N = keep;
    if (up) {
      int k = keep - 1;
      while (k >= 0 && D[k] == '9') --k;
      if (k < 0) {
        D[0] = '1';
        N = 1;
        ++Point;
      } else {
        ++D[k];
        N = k + 1;
      }
    }
    while (N > 0 && D[N - 1] == '0') --N;
    if (N == 0) Point = 0;
  }
  // Rounds to `decimals` places after the point.
  void RoundDecimals(int decimals) { Round(Point + decimals); }

  // Positions outside the stored digits read as '0': for 12.5 (D = "125", Point 2) IntegerDigit(1)
  // is '1', FractionDigit(0) is '5' and FractionDigit(1) is '0'.
  int IntegerDigits() const { return N == 0 ? 0 : std::max(Point, 0); }
  // Integer digit at position p (0 = units).
  char IntegerDigit(int p) const {
    const int k = Point - 1 - p;
    return k >= 0 && k < N ? D[k] : '0';
  }
  // Digit at decimal place k (0 = tenths).
  char FractionDigit(int k) const {
    const int at = Point + k;
    return at >= 0 && at < N ? D[at] : '0';
  }
  bool FractionZeroFrom(int k) const { return Point + k >= N; }
  std::uint64_t Integer() const {
    std::uint64_t v = 0;
    for (int p = IntegerDigits() - 1; p >= 0; --p) v = v * 10 + static_cast<std::uint64_t>(IntegerDigit(p) - '0');
    return v;
  }
};

// The general text of a non-negative value with the locale's separator.
void PutGeneral(double value, const TDisplayLocale& locale, TOut& out) {
  // The text uses "." and is rewritten with the locale's decimal separator; the caller writes any
  // minus sign.
  char text[kNumberTextCapacity];
  const std::size_t length = FormatNumberTextAscii(value, '.', text);
  for (std::size_t k = 0; k < length; ++k) out.Put(text[k] == '.' ? locale.DecimalSeparator : static_cast<char16_t>(text[k]));
}

// Writes the tokens [from, to) whose digit placeholders show the integer
// part of x right-aligned: the leftmost placeholder takes all digits beyond
// the others; placeholders without a digit show "0", a space ("?") or
// nothing ("#"). Literals among them stay where they are.
void PutInteger(const TFormatSection& s, std::size_t from, std::size_t to, const TDecimal& x, bool thousands,
                const TDisplayLocale& locale, TOut& out) {
  int placeholders = 0;
  for (std::size_t k = from; k < to; ++k)
    if (IsDigitToken(s.Tokens[k])) ++placeholders;
  const int digits = x.IntegerDigits();
  auto put_digit = [&](int p, char16_t c) {
    out.Put(c);
    if (thousands && p > 0 && p % 3 == 0) out.Put(locale.ThousandsSeparator);
  };
  // ".00" still shows the integer digits of 12.5.
  if (placeholders == 0)
    for (int q = digits - 1; q >= 0; --q) put_digit(q, static_cast<char16_t>(x.IntegerDigit(q)));
  int j = 0;
  for (std::size_t k = from; k < to; ++k) {
    const TFmtToken& t = s.Tokens[k];
    if (!IsDigitToken(t)) {
      if (t.Kind == fkLiteral) out.Put(t.Text);
      continue;
    }
    const int p = placeholders - 1 - j;
    if (j == 0)
      for (int q = digits - 1; q > p; --q) put_digit(q, static_cast<char16_t>(x.IntegerDigit(q)));
    if (p < digits)
      put_digit(p, static_cast<char16_t>(x.IntegerDigit(p)));
    else if (t.Char == u'0')
      put_digit(p, u'0');
    else if (t.Char == u'?')
      out.Put(u' ');
    ++j;
  }
}

// The decimal placeholders [from, to): trailing zeros show as nothing ("#")
// or a space ("?").
void PutDecimals(const TFormatSection& s, std::size_t from, std::size_t to, const TDecimal& x, TOut& out) {
  // Example "0.0#" with 1.5: the "0" writes '5'; the "#" finds no digits left and writes nothing,
  // whereas "0.0?" writes a space there. A percent sign among the decimals is written where it
  // stands.
  int k = 0;
  for (std::size_t m = from; m < to; ++m) {
    const TFmtToken& t = s.Tokens[m];
    if (!IsDigitToken(t)) {
      if (t.Kind == fkLiteral) out.Put(t.Text);
      if (t.Kind == fkPercent) out.Put(u'%');
      continue;
    }
    if (t.Char == u'0' || !x.FractionZeroFrom(k))
      out.Put(static_cast<char16_t>(x.FractionDigit(k)));
    else if (t.Char == u'?')
      out.Put(u' ');
    ++k;
  }
}

// Tokens outside the number itself.
void PutOther(const TFmtToken& t, double magnitude, const TDisplayLocale& locale, TOut& out) {
  // A General token writes out.General, signed, and not the magnitude passed in.
  switch (t.Kind) {
    case fkLiteral: out.Put(t.Text); break;
    case fkPercent: out.Put(u'%'); break;
    case fkGeneral:
      (void)magnitude;
      if (out.General < 0) out.Put(u'-');
      PutGeneral(std::fabs(out.General), locale, out);
      break;
    default: break;
  }
}

// Positions of the number parts of a section: the first placeholder, the
// decimal point, the end of the mantissa (exponent or end).
struct TNumberLayout {
  // Last is the last placeholder or the first point; Point is the first point's index, or Last + 1
  // without one; End is the exponent's index. Engineering is set by any "#" or "?" before the
  // point.
  std::size_t First = 0, Point = 0, End = 0, Last = 0;
  int Decimals = 0, IntegerPlaceholders = 0;
  bool HasPoint = false, Engineering = false;
};

TNumberLayout LayoutOf(const TFormatSection& s) {
  TNumberLayout l;
  const std::size_t size = s.Tokens.size();
  l.First = size;
  l.End = size;
  for (std::size_t k = 0; k < size; ++k) {
    const TFmtToken& t = s.Tokens[k];
    if (t.Kind == fkExponent) {
      l.End = k;
      break;
    }
    if (IsDigitToken(t) || (t.Kind == fkPoint && !l.HasPoint)) {
      if (l.First == size) l.First = k;
      l.Last = k;
    }
    if (t.Kind == fkPoint && !l.HasPoint) {
      l.HasPoint = true;
      l.Point = k;
    } else if (IsDigitToken(t)) {
      if (l.HasPoint) {
        ++l.Decimals;
      } else {
        ++l.IntegerPlaceholders;
        if (t.Char != u'0') l.Engineering = true;
      }
    }
  }
  if (!l.HasPoint) l.Point = l.Last + 1;
  if (l.First == size) l.First = l.Last = l.Point = 0;
  // More than 30 decimals are not shown.
  l.Decimals = std::min(l.Decimals, 30);
  return l;
}

void RenderNumber(const TFormatSection& s, double magnitude, const TDisplayLocale& locale, TOut& out) {
  const TNumberLayout l = LayoutOf(s);
  TDecimal x;
  x.From(magnitude);
  // Shift moves the point before rounding: 1500 under "0," becomes D = "15", Point 1, that is 1.5,
  // and rounding to no decimals gives "2".
  if (x.N != 0) x.Point += s.Shift;
  x.RoundDecimals(l.Decimals);
  for (std::size_t k = 0; k < l.First; ++k) PutOther(s.Tokens[k], magnitude, locale, out);
  PutInteger(s, l.First, l.Point, x, s.Thousands, locale, out);
  if (l.HasPoint) {
    out.Put(locale.DecimalSeparator);
    PutDecimals(s, l.Point + 1, l.Last + 1, x, out);
  }
  // A second point after the number is a literal ".", not the locale's separator.
  for (std::size_t k = l.Last + 1; k < s.Tokens.size(); ++k) {
    const TFmtToken& t = s.Tokens[k];
    if (t.Kind == fkPoint)
      out.Put(u'.');
    else
      PutOther(t, magnitude, locale, out);
  }
}

void RenderScientific(const TFormatSection& s, double magnitude, const TDisplayLocale& locale, TOut& out) {
  const TNumberLayout l = LayoutOf(s);
  // Example "0.00E+00" with 12345: width 1, e10 = 4, exponent 4, mantissa 1.2345 rounded to
  // "1.23", so the text is "1.23E+04". "##0.0E+0" is engineering with width 3: the exponent is 3
  // and the mantissa 12.345 shows as "12.3E+3".
  const int width = l.IntegerPlaceholders;
  TDecimal x;
  x.From(magnitude);
  if (x.N != 0) x.Point += s.Shift;
  // The exponent: one integer digit for "0.00E+00", as many as the integer
  // placeholders for "00.0E+0", a multiple of their count for "##0.0E+0".
  auto exponent_of = [&](const TDecimal& d) {
    if (d.N == 0) return 0;
    const int e10 = d.Point - 1;
    if (width == 0) return e10 + 1;
    if (l.Engineering) {
      // Rounds toward minus infinity: e10 = -4 with width 3 gives q = -2 and exponent -6, so the
      // mantissa keeps one to three integer digits.
      const int q = e10 >= 0 ? e10 / width : -((-e10 + width - 1) / width);
      return q * width;
    }
    return e10 - width + 1;
  };
  int exponent = exponent_of(x);
  x.Point -= exponent;
  x.RoundDecimals(l.Decimals);
  // Example 9.996 under "0.00E+00": exponent 0, rounding carries to 10.0 (Point 2), so the
  // exponent is recomputed as 1 and the text is "1.00E+01".
  if (x.N != 0) {  // rounding may carry into one more digit (9.99 -> 10.0)
    x.Point += exponent;
    exponent = exponent_of(x);
    x.Point -= exponent;
  }
  for (std::size_t k = 0; k < l.First; ++k) PutOther(s.Tokens[k], magnitude, locale, out);
  PutInteger(s, l.First, l.Point, x, s.Thousands, locale, out);
  if (l.HasPoint) {
    out.Put(locale.DecimalSeparator);
    PutDecimals(s, l.Point + 1, l.End, x, out);
  } else {
    for (std::size_t k = l.Point; k < l.End; ++k) PutOther(s.Tokens[k], magnitude, locale, out);
  }
  // Without an exponent token (a scientific section needs one) there is nothing more to write.
  if (l.End >= s.Tokens.size()) return;
  const TFmtToken& e = s.Tokens[l.End];
  out.Put(e.Char);
  if (exponent < 0)
    out.Put(u'-');
  else if (e.Sign == u'+')
    out.Put(u'+');
  // Only "0" placeholders after the E pad the exponent: "E+00" with 4 gives "04", and "E+#" gives
  // "4".
  int digits = 0;
  std::size_t k = l.End + 1;
  for (; k < s.Tokens.size() && IsDigitToken(s.Tokens[k]); ++k)
    if (s.Tokens[k].Char == u'0') ++digits;
  out.Number(static_cast<std::uint64_t>(exponent < 0 ? -exponent : exponent), digits);
  for (; k < s.Tokens.size(); ++k) PutOther(s.Tokens[k], magnitude, locale, out);
}

// The closest fraction with a denominator up to maxDenominator (continued
// fractions, then the best semiconvergent).
void Approximate(double x, std::int64_t maxDenominator, std::int64_t& numerator, std::int64_t& denominator) {
  // Continued fraction convergents p1/q1, with the previous one in p0/q0. Example x = 0.7, largest
  // denominator 9: the convergents are 0/1, 1/1, 2/3; the next, 7/10, is too large, so the
  // semiconvergent (1 + 2·2)/(1 + 2·3) = 5/7 is compared with 2/3 and is closer.
  std::int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  double r = x;
  for (int step = 0; step < 64; ++step) {
    const double whole = std::floor(r);
    if (whole > 1e15) break;
    const auto a = static_cast<std::int64_t>(whole);
    // Checked before the multiplication so that a large a cannot overflow a * q1.
    if (q1 != 0 && a > (maxDenominator - q0) / q1) break;  // the next denominator is too large
    const std::int64_t q2 = a * q1 + q0;
    if (q2 > maxDenominator) break;
    const std::int64_t p2 = a * p1 + p0;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    const double rest = r - whole;
    // The fraction is exact within 1e-12; 1/rest would only add noise.
    if (rest < 1e-12) break;
    r = 1 / rest;
  }
  if (q1 == 0) {  // x above every convergent's reach: no better than 0/1
    numerator = 0, denominator = 1;
    return;
  }
  const std::int64_t k = (maxDenominator - q0) / q1;
  const std::int64_t ps = p0 + k * p1, qs = q0 + k * q1;
  const double e1 = std::fabs(x - static_cast<double>(p1) / static_cast<double>(q1));
  const double es = qs > 0 ? std::fabs(x - static_cast<double>(ps) / static_cast<double>(qs)) : e1 + 1;
  if (es < e1) {
    numerator = ps, denominator = qs;
  } else {
    numerator = p1, denominator = q1;
  }
}

void RenderFraction(const TFormatSection& s, double magnitude, const TDisplayLocale& locale, TOut& out) {
  // Layout: the numerator is the digit run right before the slash, the integer part is the
  // placeholders before it, and literals between them stay in place, as in "# ?/?".
  const auto& t = s.Tokens;
  std::size_t slash = 0;
  while (slash < t.size() && t[slash].Kind != fkSlash) ++slash;
  std::size_t numerator_begin = slash;
  while (numerator_begin > 0 && IsDigitToken(t[numerator_begin - 1])) --numerator_begin;
  std::size_t first = t.size();  // first integer placeholder
  for (std::size_t k = 0; k < numerator_begin; ++k)
    if (IsDigitToken(t[k])) {
      first = k;
      break;
    }
  const bool has_integer = first < numerator_begin;
  std::size_t integer_end = numerator_begin;  // after the last integer placeholder
  if (has_integer)
    while (integer_end > first && !IsDigitToken(t[integer_end - 1])) --integer_end;
  std::size_t denominator_end = slash + 1;
  std::int32_t fixed = 0;
  int denominator_width = 0;
  if (denominator_end < t.size() && t[denominator_end].Kind == fkFixedDenominator) {
    fixed = t[denominator_end].Value;
    ++denominator_end;
  } else {
    while (denominator_end < t.size() && IsDigitToken(t[denominator_end])) ++denominator_end, ++denominator_width;
  }

  // The largest value whose parts still fit the 64-bit integers below.
  if (!(magnitude < 1e15)) {
    PutGeneral(magnitude, locale, out);
    return;
  }
  double whole = has_integer ? std::floor(magnitude) : 0;
  const double part = has_integer ? magnitude - whole : magnitude - std::floor(magnitude);
  std::int64_t numerator = 0, denominator = 1;
  // Example "# ?/8" with 2.3: whole 2, part 0.3, numerator llround(2.4) = 2, shown as "2 2/8".
  if (fixed > 0) {
    denominator = fixed;
    numerator = std::llround(part * fixed);
  } else {
    std::int64_t max = 1;
    for (int k = 0; k < std::min(denominator_width, 7); ++k) max *= 10;
    Approximate(part, std::max<std::int64_t>(max - 1, 1), numerator, denominator);
  }
  // 1.99 under "# ?/?" approximates to 1/1, which becomes whole 2 with numerator 0.
  if (has_integer && numerator == denominator) {
    whole += 1;
    numerator = 0;
  }
  if (!has_integer) {
    // An improper fraction of a large value: its numerator must stay an integer.
    if (std::floor(magnitude) * static_cast<double>(denominator) >= 1e15) {
      PutGeneral(magnitude, locale, out);
      return;
    }
    // Without an integer part the fraction is improper: 1.25 under "?/?" gives 1/4, then numerator
    // 1 + 1·4 = 5, so "5/4".
    numerator += static_cast<std::int64_t>(std::floor(magnitude)) * denominator;
  }
  const bool blank_fraction = has_integer && numerator == 0;

  for (std::size_t k = 0; k < (has_integer ? first : numerator_begin); ++k) PutOther(t[k], magnitude, locale, out);
  if (has_integer) {
    TDecimal w;
    w.From(whole);
    // A whole number shows its integer even where "#" would hide a zero.
    if (blank_fraction && w.N == 0) {
      out.Put(u'0');
      for (std::size_t k = first; k < integer_end; ++k)
        if (!IsDigitToken(t[k])) PutOther(t[k], magnitude, locale, out);
    } else {
      PutInteger(s, first, integer_end, w, s.Thousands, locale, out);
    }
    for (std::size_t k = integer_end; k < numerator_begin; ++k) PutOther(t[k], magnitude, locale, out);
  }
  // A blank fraction writes one space per token from the numerator to the denominator ("?/?" gives
  // three) and one per digit of a fixed denominator.
  if (blank_fraction) {
    // Excel keeps the fraction's width in spaces.
    for (std::size_t k = numerator_begin; k < denominator_end; ++k) {
      if (t[k].Kind == fkFixedDenominator) {
        for (std::int32_t v = t[k].Value; v > 0; v /= 10) out.Put(u' ');
      } else {
        out.Put(u' ');
      }
    }
  } else {
    TDecimal n;
    n.From(static_cast<double>(numerator));
    PutInteger(s, numerator_begin, slash, n, false, locale, out);
    out.Put(u'/');
    if (fixed > 0) {
      out.Number(static_cast<std::uint64_t>(fixed), 0);
    } else {
      // The denominator is left-aligned: its unused placeholders follow it.
      int length = 0;
      for (std::int64_t v = denominator; v > 0; v /= 10) ++length;
      out.Number(static_cast<std::uint64_t>(denominator), 0);
      for (std::size_t k = slash + 1 + static_cast<std::size_t>(std::min(length, denominator_width));
           k < denominator_end; ++k)
        if (t[k].Char == u'?') out.Put(u' ');
    }
  }
  for (std::size_t k = denominator_end; k < t.size(); ++k) PutOther(t[k], magnitude, locale, out);
}

// ---------------------------------------------------------------- dates

constexpr std::u16string_view kEnglishMonths[] = {u"January", u"February", u"March",     u"April",
                                                  u"May",     u"June",     u"July",      u"August",
                                                  u"September", u"October", u"November", u"December"};
constexpr std::u16string_view kEnglishDays[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                u"Thursday", u"Friday", u"Saturday"};
constexpr std::u16string_view kRussianMonths[] = {u"Январь", u"Февраль", u"Март",     u"Апрель",
                                                  u"Май",    u"Июнь",    u"Июль",     u"Август",
                                                  u"Сентябрь", u"Октябрь", u"Ноябрь", u"Декабрь"};
// Month names in the genitive case, chosen for "mmmm" when GenitiveMonths is set.
constexpr std::u16string_view kRussianGenitive[] = {u"января", u"февраля", u"марта",    u"апреля",
                                                    u"мая",    u"июня",    u"июля",     u"августа",
                                                    u"сентября", u"октября", u"ноября", u"декабря"};
constexpr std::u16string_view kRussianShortMonths[] = {u"янв", u"фев", u"мар", u"апр", u"май", u"июн",
                                                       u"июл", u"авг", u"сен", u"окт", u"ноя", u"дек"};
constexpr std::u16string_view kRussianDays[] = {u"воскресенье", u"понедельник", u"вторник", u"среда",
                                                u"четверг",     u"пятница",     u"суббота"};
constexpr std::u16string_view kRussianShortDays[] = {u"Вс", u"Пн", u"Вт", u"Ср", u"Чт", u"Пт", u"Сб"};

// The last serial Excel shows as a date: 31 December 9999.
constexpr double kLastSerial1900 = 2958465;
constexpr double kLastSerial1904 = 2957003;

// Returns false for a value Excel cannot show as a date or time (it fills
// the cell with "#"); the raw text serves then.
bool RenderDate(const TFormatSection& s, double value, const TDisplayLocale& locale, bool date1904, TOut& out) {
  // The negated test also rejects NaN; anything past the last serial's day is rejected.
  const double last = date1904 ? kLastSerial1904 : kLastSerial1900;
  if (!(value >= 0) || value >= last + 1) return false;
  // One tick is a second divided by 10^SubSecondDigits; SubSecondDigits is at most 3, so the index
  // stays within kScale.
  static constexpr std::int64_t kScale[] = {1, 10, 100, 1000};
  const std::int64_t sub = kScale[s.SubSecondDigits];
  const std::int64_t per_day = 86400 * sub;
  // Rounded to the precision shown: 23:59:59.9995 with "h:mm:ss" is the
  // next day's 0:00:00.
  const std::int64_t ticks = std::llround(value * static_cast<double>(per_day));
  const std::int64_t serial = ticks / per_day;
  const std::int64_t in_day = ticks % per_day;
  const std::int64_t seconds = in_day / sub;
  const std::int64_t fraction = in_day % sub;

  int year = 0, month = 0, day = 0;
  int weekday = 0;  // 0 Sunday
  if (date1904) {
    CivilFromDays(DaysFromCivil(1904, 1, 1) + serial, year, month, day);
    // Serial 0 is 1 January 1904, and (0 + 5) % 7 = 5 makes it a Friday.
    weekday = static_cast<int>((serial + 5) % 7);
  } else {
    // Excel's 1900 system counts a 29 February 1900 (serial 60) and shows
    // serial 0 as 0 January 1900; its weekdays follow that count.
    if (serial == 0) {
      year = 1900, month = 1, day = 0;
    } else if (serial == 60) {
      year = 1900, month = 2, day = 29;
    } else {
      // Serial 1 is 1 January 1900; from serial 61 on, one day is taken back for the counted 29
      // February, so 61 is 1 March 1900.
      CivilFromDays(DaysFromCivil(1899, 12, 31) + serial - (serial > 60 ? 1 : 0), year, month, day);
    }
    weekday = static_cast<int>((serial + 6) % 7);
  }
  if (year > 9999) return false;
  const int hour = static_cast<int>(seconds / 3600);
  const int minute = static_cast<int>(seconds / 60 % 60);
  const int second = static_cast<int>(seconds % 60);
  // The section's [$-lcid] names win over the locale's.
  const TDateNames names = s.Names >= 0 ? static_cast<TDateNames>(s.Names) : locale.Names;
  const bool russian = names == dnRussian;
  // Elapsed tokens count from serial 0: 1.5 under "[h]" shows 36.
  const std::int64_t total_seconds = serial * 86400 + seconds;

  for (const TFmtToken& t : s.Tokens) {
    switch (t.Kind) {
      case fkLiteral: out.Put(t.Text); break;
      // "yy" writes year % 100 in two digits; every other count writes at least four.
      case fkYear: out.Number(static_cast<std::uint64_t>(t.Count == 2 ? year % 100 : year), t.Count == 2 ? 2 : 4); break;
      case fkMonth:
        switch (t.Count) {
          case 1:
          case 2: out.Number(static_cast<std::uint64_t>(month), t.Count); break;
          case 3: out.Put(russian ? kRussianShortMonths[month - 1] : kEnglishMonths[month - 1].substr(0, 3)); break;
          case 4:
            out.Put(russian ? (s.GenitiveMonths ? kRussianGenitive : kRussianMonths)[month - 1]
                            : kEnglishMonths[month - 1]);
            break;
          // "mmmmm" writes only the first letter of the month name.
          default: out.Put((russian ? kRussianMonths : kEnglishMonths)[month - 1][0]); break;
        }
        break;
      case fkDay:
        if (t.Count <= 2)
          out.Number(static_cast<std::uint64_t>(day), t.Count);
        else if (t.Count == 3)
          out.Put(russian ? kRussianShortDays[weekday] : kEnglishDays[weekday].substr(0, 3));
        else
          out.Put(russian ? kRussianDays[weekday] : kEnglishDays[weekday]);
        break;
      case fkHour: {
        int h = hour;
        if (s.TwelveHour) {
          // Twelve-hour clock: 0 shows as 12 and 13 as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out.Number(static_cast<std::uint64_t>(h), t.Count);
        break;
      }
      case fkMinute: out.Number(static_cast<std::uint64_t>(minute), t.Count); break;
      case fkSecond: out.Number(static_cast<std::uint64_t>(second), t.Count); break;
      case fkSubSecond: {
        out.Put(locale.DecimalSeparator);
        std::int64_t digits = fraction;
        // The fraction is held at SubSecondDigits precision; a token with fewer digits drops the
        // trailing ones (456 shown with two digits is 45), and Number pads leading zeros (5 at two
        // digits is "05").
        for (int k = s.SubSecondDigits; k > t.Count; --k) digits /= 10;
        out.Number(static_cast<std::uint64_t>(digits), t.Count);
        break;
      }
      case fkAmPm: {
        const bool morning = hour < 12;
        // "AM/PM" writes its first or last two characters and "a/p" its first or third, in the
        // case written in the format.
        if (t.Text.size() == 5)
          out.Put(std::u16string_view(t.Text).substr(morning ? 0 : 3, 2));
        else
          out.Put(t.Text[morning ? 0 : 2]);
        break;
      }
      case fkElapsedHours: out.Number(static_cast<std::uint64_t>(total_seconds / 3600), t.Count); break;
      case fkElapsedMinutes: out.Number(static_cast<std::uint64_t>(total_seconds / 60), t.Count); break;
      case fkElapsedSeconds: out.Number(static_cast<std::uint64_t>(total_seconds), t.Count); break;
      default: break;
    }
  }
  return true;
}

// The locale of a name as LC_* holds it: Russian for "ru" and "ru_*".
bool IsRussian(std::string_view name) { return name.size() >= 2 && name.substr(0, 2) == "ru" && (name.size() == 2 || name[2] == '_' || name[2] == '.'); }

// The usual POSIX order: LC_ALL, then the category, then LANG; unset or empty variables are
// skipped, and "C" is the default.
std::string_view EnvironmentLocale(const char* category) {
  for (const char* name : {"LC_ALL", category, "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != 0) return value;
  }
  return "C";
}

}  // namespace

// ---------------------------------------------------------------- locale

TDisplayLocale TDisplayLocale::FromNames(std::string_view numeric, std::string_view time, char16_t decimal) {
  // A Russian numeric locale always gets a comma and a no-break space. Otherwise the given
  // separator is used, and a comma separator takes a no-break space for thousands. Month and day
  // names follow the time locale alone.
  TDisplayLocale locale;
  if (IsRussian(numeric)) {
    locale.DecimalSeparator = u',';
    locale.ThousandsSeparator = u'\u00A0';
  } else {
    locale.DecimalSeparator = decimal;
    // A comma decimal separator takes the space as its group separator.
    locale.ThousandsSeparator = decimal == u',' ? u'\u00A0' : u',';
  }
  locale.Names = IsRussian(time) ? dnRussian : dnEnglish;
  return locale;
}

TDisplayLocale TDisplayLocale::FromEnvironment() {
  // Each category is read on its own, so LC_NUMERIC and LC_TIME can name different languages.
  return FromNames(EnvironmentLocale("LC_NUMERIC"), EnvironmentLocale("LC_TIME"), gridport::DecimalSeparator());
}

// ---------------------------------------------------------------- formats

TDisplayFormat::TDisplayFormat(std::u16string_view text) {
  std::u16string_view rest = text;
  // At most four sections are read; text after a fourth semicolon is ignored. Semicolons inside
  // quotes or after a backslash do not split.
  while (sections_.size() < 4) {
    bool quoted = false;
    std::size_t end = 0;
    while (end < rest.size() && (quoted || rest[end] != u';')) {
      if (rest[end] == u'"') quoted = !quoted;
      if (rest[end] == u'\\' && !quoted) ++end;  // an escaped character, ";" too
      ++end;
    }
    // A backslash at the very end can push end past the text.
    end = std::min(end, rest.size());
    sections_.emplace_back();
    TSectionParser(rest.substr(0, end), sections_.back()).Run();
    // A trailing ";" leaves an empty rest, so the loop adds one more, empty section.
    if (end >= rest.size()) break;
    rest = rest.substr(end + 1);
  }
  // Empty text is one empty section, made General.
  if (text.empty()) sections_.front().Kind = skGeneral;
  // Only a lone General section with at most one token takes Render's fast path; "General\" kg\""
  // goes through the sections.
  general_ = sections_.size() == 1 && sections_.front().Kind == skGeneral && sections_.front().Tokens.size() <= 1;
}

TDisplayFormat::~TDisplayFormat() = default;

std::size_t TDisplayFormat::Render(double value, const TDisplayLocale& locale, bool date1904, char16_t* buffer) const {
  TOut out{buffer};
  // Negative zero compares equal to 0, and the assignment clears its sign.
  if (value == 0) value = 0;  // Excel has no negative zero
  if (general_ || std::isnan(value) || std::isinf(value)) {
    if (value < 0) out.Put(u'-');
    PutGeneral(std::fabs(value), locale, out);
    return out.n;
  }
  // The sections numbers use: a text section (the fourth, or the only
  // section holding "@") shows text cells, not numbers.
  std::size_t count = sections_.size();
  // A fourth section is always the text section; so is a last section of kind text among fewer.
  // "0;@" leaves one number section, and "@" alone none.
  if (count == 4 || (count < 4 && sections_[count - 1].Kind == skText)) --count;
  const TFormatSection* section = nullptr;
  bool negative_section = false;
  // Example "[<1]0.00;0": 0.5 takes the first section and 5 the second. When neither of the first
  // two matches, the third is taken if there is one; otherwise there is no section and the number
  // shows as General.
  const bool conditional = count > 0 && (sections_[0].Op != coNone || (count > 1 && sections_[1].Op != coNone));
  if (count == 0) {
    section = nullptr;
  } else if (conditional) {
    if (sections_[0].Matches(value)) {
      section = &sections_[0];
    } else if (count > 1 && sections_[1].Matches(value)) {
      section = &sections_[1];
    } else if (count > 2) {
      section = &sections_[2];
    }
    // Under conditions Excel shows the digits of the magnitude whichever
    // section a negative number falls in ([>=-1]0;0 shows -2 as 2); only
    // General keeps the sign ([<=-25]General shows -25).
    negative_section = true;
  } else if (value > 0 || (value == 0 && count < 3)) {
    section = &sections_[0];
  } else if (value < 0 && count >= 2) {
    section = &sections_[1];
    negative_section = true;
  } else if (value < 0) {
    section = &sections_[0];
  } else {
    section = &sections_[2];
  }
  if (section == nullptr || section->Kind == skGeneral || section->Kind == skText) {
    // No section for this number (or only text): Excel shows it as General.
    if (section == nullptr || section->Kind == skText) {
      if (value < 0) out.Put(u'-');
      PutGeneral(std::fabs(value), locale, out);
      return out.n;
    }
  }
  if (section->Kind == skDate) {
    const std::size_t start = out.n;
    // A date that cannot be shown (negative, or past 31 December 9999) is rewound and written as
    // signed General text.
    if (RenderDate(*section, value, locale, date1904, out)) return out.n;
    out.n = start;
    if (value < 0) out.Put(u'-');
    PutGeneral(std::fabs(value), locale, out);
    return out.n;
  }
  const double magnitude = std::fabs(value);
  // General tokens show the signed value only under conditions, and the magnitude otherwise.
  out.General = conditional ? value : magnitude;
  if (value < 0 && !negative_section) out.Put(u'-');
  // General, text and literal-only sections just write their tokens; "@" writes nothing for a
  // number.
  switch (section->Kind) {
    case skNumber: RenderNumber(*section, magnitude, locale, out); break;
    case skScientific: RenderScientific(*section, magnitude, locale, out); break;
    case skFraction: RenderFraction(*section, magnitude, locale, out); break;
    default:
      for (const TFmtToken& t : section->Tokens) PutOther(t, magnitude, locale, out);
      break;
  }
  return out.n;
}

// The built-in formats whose model text (kept for writers) differs from
// the one ECMA-376 18.8.30 lists and Excel displays.
std::u16string_view DisplayedBuiltInFormat(std::int32_t id) {
  // Built-in formats whose displayed text differs from the model's; every other id uses
  // TNumberFormats' text.
  switch (id) {
    case 37: return u"#,##0 ;(#,##0)";
    case 38: return u"#,##0 ;[Red](#,##0)";
    case 39: return u"#,##0.00;(#,##0.00)";
    case 40: return u"#,##0.00;[Red](#,##0.00)";
    case 48: return u"##0.0E+0";
    default: return TNumberFormats::BuiltInText(id);
  }
}

std::u16string_view RegionalBuiltInFormat(std::int32_t id, TDateNames names) {
  static constexpr std::u16string_view kEnglish[] = {u"m/d/yyyy",   u"d-mmm-yy", u"d-mmm",   u"mmm-yy",
                                                     u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm", u"h:mm:ss",
                                                     u"m/d/yyyy h:mm"};
  static constexpr std::u16string_view kRussian[] = {u"dd.mm.yyyy", u"dd.mmm.yy", u"dd.mmm", u"mmm.yy",
                                                     u"h:mm AM/PM", u"h:mm:ss AM/PM", u"h:mm", u"h:mm:ss",
                                                     u"dd.mm.yyyy h:mm"};
  // Ids 14 to 22 map to position id - 14: 14 is the short date, 22 the date with time.
  if (id >= 14 && id <= 22) return (names == dnRussian ? kRussian : kEnglish)[id - 14];
  return DisplayedBuiltInFormat(id);
}

// The workbook's 1904 date system is read once.
TDisplayFormats::TDisplayFormats(const TXLSWorkbook& workbook, const TDisplayLocale& locale)
    : workbook_(workbook), locale_(locale), date1904_(workbook.Date1904()) {}

TDisplayFormats::~TDisplayFormats() = default;

const TDisplayFormat& TDisplayFormats::ForCellFormat(std::uint16_t formatIndex) {
  // A null entry is a cell format not yet parsed.
  if (formatIndex < byCellFormat_.size() && byCellFormat_[formatIndex] != nullptr) return *byCellFormat_[formatIndex];
  return Parse(formatIndex);
}

const TDisplayFormat& TDisplayFormats::Parse(std::uint16_t formatIndex) {
  const TCellFormats& formats = workbook_.CellFormats();
  const std::size_t count = static_cast<std::size_t>(formats.Count());
  std::uint16_t index = formatIndex;
  // An out-of-range index uses the default cell format; if that is out of range too, id 0 and
  // empty text make a General format.
  if (index >= count) index = workbook_.DefaultFormatIndex();
  std::int32_t id = 0;
  std::u16string text;
  if (index < count) {
    const TCellFormat* format = formats.Item(index);
    id = format->GetNumberFormatId();
    text = format->GetNumberFormatText();
  }
  // Ids 14 to 22 always take the regional pattern, whatever text the file gives them. Other
  // built-ins are replaced only when the file's text equals the built-in text.
  if (id >= 14 && id <= 22)
    text.assign(RegionalBuiltInFormat(id, locale_.Names));
  else if (id >= 0 && id < kBuiltInNumberFormats && text == TNumberFormats::BuiltInText(id))
    text.assign(DisplayedBuiltInFormat(id));  // not redefined by the file
  // Parsed formats are shared by id, so two cell formats with the same id reuse the first text
  // parsed. The search is linear over the ids seen.
  auto found = std::find_if(byId_.begin(), byId_.end(), [&](const auto& entry) { return entry.first == id; });
  const TDisplayFormat* parsed = nullptr;
  if (found != byId_.end()) {
    parsed = found->second.get();
  } else {
    byId_.emplace_back(id, std::make_unique<TDisplayFormat>(text));
    parsed = byId_.back().second.get();
  }
  // The pointers stay valid when either vector grows, because each TDisplayFormat lives in its own
  // unique_ptr; the returned reference lasts as long as this object.
  if (byCellFormat_.size() <= formatIndex) byCellFormat_.resize(std::size_t{formatIndex} + 1, nullptr);
  byCellFormat_[formatIndex] = parsed;
  return *parsed;
}

}  // namespace gridport
