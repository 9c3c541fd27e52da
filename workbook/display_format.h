// Cell text as Excel displays it: a number and its cell's number format give
// the text of a cell wide enough to show it (dates, times, percentages,
// fractions, currency...). An option of the export beside the raw values.
//
// TDisplayFormat is one parsed format text; TDisplayFormats parses each
// format a workbook's cells use once, on first use, and renders numbers by
// cell-format index into the caller's buffer without allocating.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gridport {

class TXLSWorkbook;

// Room for any displayed text: a format has at most 255 characters, the
// largest double has 309 integer digits (with their group separators) and
// Excel shows at most 30 decimals. Text beyond it is cut off.
inline constexpr std::size_t kDisplayTextCapacity = 1024;
using TDisplayTextBuffer = std::array<char16_t, kDisplayTextCapacity>;

// Month and day names and the regional date formats (ids 14 to 22).
enum TDateNames : std::uint8_t { dnEnglish, dnRussian };

// The user's regional settings as far as cell text depends on them. A plain
// value: the export takes it from the environment, tests pass their own.
struct TDisplayLocale {
  char16_t DecimalSeparator = u'.';
  char16_t ThousandsSeparator = u',';
  TDateNames Names = dnEnglish;

  static TDisplayLocale English() { return {}; }
  // Excel's Russian settings: "," and the non-breaking space U+00A0.
  static TDisplayLocale Russian() { return {u',', u'\u00A0', dnRussian}; }
  // From locale names as LC_NUMERIC and LC_TIME hold them ("ru_RU.UTF-8",
  // "C.UTF-8", "en_US"...): Russian for ru*, English otherwise; a numeric
  // locale of another language keeps the decimal separator `decimal`.
  static TDisplayLocale FromNames(std::string_view numeric, std::string_view time, char16_t decimal);
  // The environment's (LC_ALL, then LC_NUMERIC / LC_TIME, then LANG), with
  // the process-wide decimal separator of the raw values.
  static TDisplayLocale FromEnvironment();
};

struct TFormatSection;

class TDisplayFormat {
 public:
  // Parses a format text; the empty text and "General" are General. A text
  // Excel would reject still parses: what cannot be read is literal text.
  explicit TDisplayFormat(std::u16string_view text);
  ~TDisplayFormat();
  TDisplayFormat(const TDisplayFormat&) = delete;
  TDisplayFormat& operator=(const TDisplayFormat&) = delete;

  // General in every section: the raw text of the value serves.
  bool IsGeneral() const { return general_; }
  // Writes the displayed text of value into out (kDisplayTextCapacity code
  // units) and returns its length. date1904: serial 0 is 1 January 1904.
  std::size_t Render(double value, const TDisplayLocale& locale, bool date1904, char16_t* out) const;

 private:
  std::vector<TFormatSection> sections_;
  bool general_ = false;
};

// The text Excel shows for the regional built-in formats 14 to 22 under the
// given names (Excel displays these ids in the user's regional format, not
// as a file spells them); for other ids the built-in text as Excel displays
// it (ECMA-376's texts where the model keeps another spelling: 37-40, 48).
std::u16string_view RegionalBuiltInFormat(std::int32_t id, TDateNames names);

// One workbook's displayed texts: the format of a cell-format index is parsed
// the first time a cell uses it. Valid while the workbook's formats stay.
class TDisplayFormats {
 public:
  TDisplayFormats(const TXLSWorkbook& workbook, const TDisplayLocale& locale);
  ~TDisplayFormats();
  TDisplayFormats(const TDisplayFormats&) = delete;
  TDisplayFormats& operator=(const TDisplayFormats&) = delete;

  // The parsed format of a cell-format index (an index outside the list: the
  // default format's).
  const TDisplayFormat& ForCellFormat(std::uint16_t formatIndex);
  std::size_t Render(double value, std::uint16_t formatIndex, char16_t* out) {
    return ForCellFormat(formatIndex).Render(value, locale_, date1904_, out);
  }
  const TDisplayLocale& Locale() const { return locale_; }

 private:
  const TDisplayFormat& Parse(std::uint16_t formatIndex);

  const TXLSWorkbook& workbook_;
  TDisplayLocale locale_;
  bool date1904_;
  std::vector<const TDisplayFormat*> byCellFormat_;  // null: not parsed yet
  std::vector<std::pair<std::int32_t, std::unique_ptr<TDisplayFormat>>> byId_;
};

}  // namespace gridport
