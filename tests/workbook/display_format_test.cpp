// Cell text as Excel displays it: (value, format, locale, expected) tables by
// feature. The expected texts follow Excel's documented number-format rules
// (ECMA-376 Part 1, 18.8.31 numFmts, and Microsoft's number-format reference).
#include "workbook/display_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace gridport {
namespace {

struct TCase {
  double Value;
  const char16_t* Format;
  const char16_t* Expected;
};

std::u16string Show(double value, std::u16string_view format, const TDisplayLocale& locale = TDisplayLocale::English(),
                    bool date1904 = false) {
  TDisplayTextBuffer buffer;
  const TDisplayFormat parsed(format);
  return std::u16string(buffer.data(), parsed.Render(value, locale, date1904, buffer.data()));
}

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void ExpectTable(std::initializer_list<TCase> cases, const TDisplayLocale& locale = TDisplayLocale::English(),
                 bool date1904 = false) {
  for (const TCase& c : cases)
    EXPECT_EQ(Utf8(Show(c.Value, c.Format, locale, date1904)), Utf8(c.Expected))
        << "value " << c.Value << " format " << Utf8(c.Format);
}

TEST(DisplayFormatTest, GeneralIsTheRawText) {
  ExpectTable({
      {1234.5, u"", u"1234.5"},
      {1234.5, u"General", u"1234.5"},
      {-0.1, u"General", u"-0.1"},
      {1.0 / 3, u"", u"0.333333333333333"},  // 15 significant digits
      {123456789012345678.0, u"General", u"1.23456789012346E17"},
      {-0.0, u"General", u"0"},
      {5, u"\"Total: \"General", u"Total: 5"},
      {-5, u"General;(General)", u"(5)"},
  });
  ExpectTable({{1234.5, u"General", u"1234,5"}}, TDisplayLocale::Russian());
}

TEST(DisplayFormatTest, DigitPlaceholdersAndDecimals) {
  ExpectTable({
      {1234.567, u"0", u"1235"},
      {1234.567, u"0.00", u"1234.57"},
      {0.5, u"0.00", u"0.50"},
      {0.5, u"#.##", u".5"},
      {5, u"#.##", u"5."},
      {0, u"#", u""},
      {0, u"0", u"0"},
      {7, u"000", u"007"},
      {12345, u"0", u"12345"},  // the leftmost placeholder takes every further digit
      {8.9, u"#.000", u"8.900"},
      {0.631, u"0.#", u"0.6"},
      {12, u"#.0#", u"12.0"},
      {1234.568, u"#,##0.00", u"1,234.57"},
      {44.398, u"???.???", u" 44.398"},
      {102.65, u"???.???", u"102.65 "},
      {2.8, u"???.???", u"  2.8  "},
      {12.5, u".00", u"12.50"},
      {5551234, u"000-0000", u"555-1234"},
      {1e20, u"0", u"100000000000000000000"},
  });
}

TEST(DisplayFormatTest, RoundingAsExcelRounds) {
  ExpectTable({
      {0.995, u"0.00", u"1.00"},    // the binary value is just below 0.995
      {2.675, u"0.00", u"2.68"},    // likewise
      {9.995, u"0.00", u"10.00"},   // rounding up across a digit
      {999.5, u"#,##0", u"1,000"},  // ... and into a group
      {-2.5, u"0", u"-3"},          // half away from zero
      {0.4999, u"0", u"0"},
      {-0.0, u"0.00", u"0.00"},     // negative zero is zero
      {-0.004, u"0.00", u"-0.00"},  // a negative number keeps its sign when it rounds to zero
      {1234567.891, u"0.0", u"1234567.9"},
  });
}

TEST(DisplayFormatTest, ThousandsSeparatorsAndScaling) {
  ExpectTable({
      {12000, u"#,###", u"12,000"},
      {1234567, u"#,##0", u"1,234,567"},
      {12, u"0,000", u"0,012"},
      {12000, u"#,", u"12"},
      {12200000, u"0.0,,", u"12.2"},
      {1234567, u"#,##0,\"K\"", u"1,235K"},
      {-1234567.891, u"#,##0.00", u"-1,234,567.89"},
  });
  ExpectTable({{1234567.891, u"#,##0.00", u"1\u00A0234\u00A0567,89"}}, TDisplayLocale::Russian());
}

TEST(DisplayFormatTest, Percent) {
  ExpectTable({
      {0.125, u"0%", u"13%"},
      {0.125, u"0.0%", u"12.5%"},
      {0.995, u"0%", u"100%"},
      {-0.05, u"0.00%", u"-5.00%"},
      {0.5, u"0\"%\"", u"1%"},     // a quoted percent sign does not scale
      {0.5, u"0\\%", u"1%"},       // nor an escaped one
      {0.01, u"0%%", u"100%%"},    // each percent sign scales
  });
  ExpectTable({{0.125, u"0.0%", u"12,5%"}}, TDisplayLocale::Russian());
}

TEST(DisplayFormatTest, Scientific) {
  ExpectTable({
      {12345.678, u"0.00E+00", u"1.23E+04"},
      {0.00012, u"0.00E+00", u"1.20E-04"},
      {0.00012, u"0.00E-00", u"1.20E-04"},
      {12345.678, u"0.00E-00", u"1.23E04"},
      {0, u"0.00E+00", u"0.00E+00"},
      {9.999, u"0.00E+00", u"1.00E+01"},  // rounding carries into the exponent
      {12345, u"##0.0E+0", u"12.3E+3"},   // engineering: exponents in steps of three
      {1234567, u"##0.0E+0", u"1.2E+6"},
      {0.0012, u"##0.0E+0", u"1.2E-3"},
      {-12345.678, u"0.0e+00", u"-1.2e+04"},
      {1e100, u"0.00E+00", u"1.00E+100"},
  });
}

TEST(DisplayFormatTest, Fractions) {
  ExpectTable({
      {1.5, u"# ?/?", u"1 1/2"},
      {0.75, u"# ?/?", u" 3/4"},
      {1.3333333, u"# ?\?/??", u"1  1/3 "},  // numerators right-aligned, denominators left-aligned
      {3.14159265, u"# ?\?/??", u"3 14/99"},
      {5, u"# ?/?", u"5    "},  // a whole number keeps the fraction's width in spaces
      {0, u"# ?/?", u"0    "},
      {2.99, u"# ?/?", u"3    "},  // rounds up to the next whole number
      {0.3, u"# ?/8", u" 2/8"},    // fixed denominator
      {1.26, u"# ?\?/100", u"1 26/100"},
      {1.5, u"?/?", u"3/2"},        // no integer part: an improper fraction
      {-1.5, u"# ?/?", u"-1 1/2"},
      {0.1, u"0/100", u"10/100"},
  });
}

TEST(DisplayFormatTest, LiteralsQuotesEscapesAndPadding) {
  ExpectTable({
      {5, u"\"Qty: \"0", u"Qty: 5"},
      {5, u"0\" units\"", u"5 units"},
      {5, u"\\$0", u"$5"},
      {5, u"$0", u"$5"},
      {-5, u"$0", u"-$5"},  // the minus goes in front of everything
      {5, u"_(0_)", u" 5 "},
      {5, u"**0", u"5"},    // fill to the cell's width: no width here
      {5, u"0* ", u"5"},
      {5, u"(0)", u"(5)"},
      {5, u"0;\"neg\"", u"5"},
  });
}

TEST(DisplayFormatTest, SectionsAndConditions) {
  ExpectTable({
      {5, u"0.00;(0.00)", u"5.00"},
      {-5, u"0.00;(0.00)", u"(5.00)"},
      {0, u"0.00;(0.00);\"zero\"", u"zero"},
      {-5, u"0.00;(0.00);\"zero\"", u"(5.00)"},
      {5, u";;;", u""},    // an empty section hides the value
      {-5, u";;;", u""},
      {0, u";;;", u""},
      {-5, u"0;", u""},
      {5, u"0;-0;0;\"text \"@", u"5"},  // the text section is for text cells
      {12.5, u"@", u"12.5"},             // a text-only format shows numbers as General
      {150, u"[>=100]\"big\";\"small\"", u"big"},
      {50, u"[>=100]\"big\";\"small\"", u"small"},
      {150, u"[Red][<=100]0;[Blue][>100]0.0", u"150.0"},
      // Under conditions the digits show the magnitude, General the signed value.
      {-3, u"[>=0]0;[<0]\"minus \"0", u"minus 3"},
      {-2, u"[>=-1]0;0", u"2"},
      {-1.2, u"[<=9999999]###\\-####;\\(###\\)\\ ###\\-####", u"-1"},  // the "-" is the literal
      {-25, u"[Red][<=-25]General;[Blue][>=25]General;[Green]General", u"-25"},
      {5, u"[Red]0;[Blue]-0", u"5"},
      {-5, u"[Red]0;[Blue]-0", u"-5"},
      {5, u"[Color10]0", u"5"},
      // The built-in accounting format: "-" for zero, parentheses for negatives.
      {0, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", u" - "},
      {-1234, u"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)", u" (1,234)"},
      {1234, u"_($* #,##0.00_);_($* (#,##0.00);_($* \"-\"??_);_(@_)", u" $1,234.00 "},
  });
}

TEST(DisplayFormatTest, CurrencyAndLocaleTags) {
  ExpectTable({
      {1234.5, u"[$€-407]#,##0.00", u"€1,234.50"},
      {1234.5, u"#,##0.00 [$€-407]", u"1,234.50 €"},
      {1234.5, u"[$$-409]#,##0.00", u"$1,234.50"},
      {1234.5, u"#,##0.00\\ [$руб.-419]", u"1,234.50 руб."},
      {46369, u"[$-409]mmmm d, yyyy", u"December 13, 2026"},
      {46369, u"[$-419]d mmmm yyyy", u"13 декабря 2026"},
  });
  // The tag overrides the user's names; the separators stay the user's.
  ExpectTable({{46369, u"[$-409]dddd, mmmm d", u"Sunday, December 13"},
               {1234.5, u"[$-409]#,##0.00", u"1\u00A0234,50"}},
              TDisplayLocale::Russian());
}

TEST(DisplayFormatTest, DatesInThe1900System) {
  ExpectTable({
      {46369, u"d", u"13"},
      {46369, u"dd/mm/yyyy", u"13/12/2026"},
      {46369, u"ddd", u"Sun"},
      {46369, u"dddd", u"Sunday"},
      {46369, u"m", u"12"},
      {45663, u"mm", u"01"},
      {46369, u"mmm", u"Dec"},
      {46369, u"mmmm", u"December"},
      {46369, u"mmmmm", u"D"},
      {46369, u"yy", u"26"},
      {46369, u"yyyy", u"2026"},
      {46369, u"y", u"26"},
      {46369, u"d-mmm-yy", u"13-Dec-26"},
      {1, u"yyyy-mm-dd dddd", u"1900-01-01 Sunday"},  // Excel's day 1
      {59, u"yyyy-mm-dd", u"1900-02-28"},
      {60, u"yyyy-mm-dd", u"1900-02-29"},  // the day that never was
      {61, u"yyyy-mm-dd dddd", u"1900-03-01 Thursday"},
      {0, u"yyyy-mm-dd", u"1900-01-00"},
      {2958465, u"yyyy-mm-dd", u"9999-12-31"},
      {46369.75, u"yyyy-mm-dd hh:mm", u"2026-12-13 18:00"},
  });
}

TEST(DisplayFormatTest, DatesInThe1904System) {
  ExpectTable({
      {0, u"yyyy-mm-dd dddd", u"1904-01-01 Friday"},
      {44907, u"yyyy-mm-dd", u"2026-12-13"},  // 46369 - 1462
  }, TDisplayLocale::English(), true);
}

TEST(DisplayFormatTest, DatesExcelCannotShowStayRaw) {
  // Excel fills such a cell with "#"; the value itself is more use in a CSV.
  ExpectTable({
      {-1, u"yyyy-mm-dd", u"-1"},
      {2958466, u"yyyy-mm-dd", u"2958466"},
      {-0.5, u"[h]:mm", u"-0.5"},
  });
}

TEST(DisplayFormatTest, Times) {
  ExpectTable({
      {0.75, u"h:mm", u"18:00"},
      {0.75, u"h:mm AM/PM", u"6:00 PM"},
      {0.25, u"hh:mm am/pm", u"06:00 am"},
      {0, u"h:mm A/P", u"12:00 A"},
      {0.5, u"h:mm a/p", u"12:00 p"},
      {0.5 + 1.0 / 86400 * 5, u"h:mm:ss", u"12:00:05"},
      {0.5 + 1.0 / 86400 * 65, u"mm:ss", u"01:05"},  // mm before ss: minutes
      {0.5 + 1.0 / 86400 * 65, u"hh\\hmm", u"12h01"}, // m after h: minutes
      {(86399.9995) / 86400, u"h:mm:ss", u"0:00:00"},   // rounds up to the next day
      {(86399.9995) / 86400, u"yyyy-mm-dd h:mm:ss", u"1900-01-01 0:00:00"},
      {(3600 + 59.6) / 86400, u"h:mm", u"1:01"},        // rounded to the second, then cut
      {(3600 + 59.4) / 86400, u"h:mm", u"1:00"},
      {(12.345) / 86400, u"mm:ss.0", u"00:12.3"},
      {(12.345) / 86400, u"mm:ss.00", u"00:12.35"},
      {(12.3456) / 86400, u"ss.000", u"12.346"},
      {(59.96) / 86400, u"mm:ss.0", u"01:00.0"},
  });
}

TEST(DisplayFormatTest, ElapsedTime) {
  ExpectTable({
      {1.5, u"[h]:mm:ss", u"36:00:00"},
      {2.5 + 1.0 / 1440, u"[h]:mm", u"60:01"},
      {0.25, u"[mm]:ss", u"360:00"},
      {1.0 / 86400 * 100, u"[ss]", u"100"},
      {1.0 / 86400 * 5, u"[hh]:mm", u"00:00"},
      {(90061.5) / 86400, u"[h]:mm:ss.0", u"25:01:01.5"},
  });
}

TEST(DisplayFormatTest, RussianLocale) {
  const TDisplayLocale ru = TDisplayLocale::Russian();
  ExpectTable({
      {46369, u"d mmmm yyyy", u"13 декабря 2026"},  // genitive after a day number
      {46369, u"mmmm yyyy", u"Декабрь 2026"},
      {46369, u"dd mmm yy", u"13 дек 26"},
      {46369, u"dddd", u"воскресенье"},
      {46369, u"ddd", u"Вс"},
      {46369, u"mmmmm", u"Д"},
      {12.3456 / 86400, u"ss.00", u"12,35"},
  }, ru);
}

TEST(DisplayFormatTest, RegionalBuiltInDateFormats) {
  // Excel shows ids 14 to 22 in the user's regional format, whatever the file says.
  struct TRegional {
    int Id;
    const char16_t* English;
    const char16_t* Russian;
  };
  const double when = 46369 + (13 * 3600 + 5 * 60 + 9) / 86400.0;
  for (const TRegional& r : {TRegional{14, u"12/13/2026", u"13.12.2026"}, TRegional{15, u"13-Dec-26", u"13.дек.26"},
                             TRegional{16, u"13-Dec", u"13.дек"}, TRegional{17, u"Dec-26", u"дек.26"},
                             TRegional{18, u"1:05 PM", u"1:05 PM"}, TRegional{19, u"1:05:09 PM", u"1:05:09 PM"},
                             TRegional{20, u"13:05", u"13:05"}, TRegional{21, u"13:05:09", u"13:05:09"},
                             TRegional{22, u"12/13/2026 13:05", u"13.12.2026 13:05"}}) {
    EXPECT_EQ(Utf8(Show(when, RegionalBuiltInFormat(r.Id, dnEnglish))), Utf8(r.English)) << r.Id;
    EXPECT_EQ(Utf8(Show(when, RegionalBuiltInFormat(r.Id, dnRussian), TDisplayLocale::Russian())), Utf8(r.Russian))
        << r.Id;
  }
  EXPECT_EQ(RegionalBuiltInFormat(10, dnRussian), u"0.00%");
  // The ECMA-376 texts where the model keeps another spelling.
  EXPECT_EQ(Show(12345.6789, RegionalBuiltInFormat(48, dnEnglish)), u"12.3E+3");
  EXPECT_EQ(Show(1234567.89, RegionalBuiltInFormat(39, dnEnglish)), u"1,234,567.89");
  EXPECT_EQ(Show(-1234567.89, RegionalBuiltInFormat(37, dnEnglish)), u"(1,234,568)");
}

TEST(DisplayFormatTest, LocaleFromNames) {
  const TDisplayLocale ru = TDisplayLocale::FromNames("ru_RU.UTF-8", "ru_RU.UTF-8", u'.');
  EXPECT_EQ(ru.DecimalSeparator, u',');
  EXPECT_EQ(ru.ThousandsSeparator, u'\u00A0');
  EXPECT_EQ(ru.Names, dnRussian);
  const TDisplayLocale c = TDisplayLocale::FromNames("C.UTF-8", "C.UTF-8", u'.');
  EXPECT_EQ(c.DecimalSeparator, u'.');
  EXPECT_EQ(c.ThousandsSeparator, u',');
  EXPECT_EQ(c.Names, dnEnglish);
  // Russian numbers with English dates, and the other way round.
  EXPECT_EQ(TDisplayLocale::FromNames("ru_RU", "en_US.UTF-8", u'.').Names, dnEnglish);
  const TDisplayLocale mixed = TDisplayLocale::FromNames("en_US", "ru_RU.UTF-8", u'.');
  EXPECT_EQ(mixed.DecimalSeparator, u'.');
  EXPECT_EQ(mixed.Names, dnRussian);
  EXPECT_EQ(TDisplayLocale::FromNames("rus", "run", u'.').Names, dnEnglish);
}

TEST(DisplayFormatTest, LocaleFromTheEnvironment) {
  // LC_ALL wins over LC_NUMERIC and LC_TIME, which win over LANG; only the
  // names count, so no locale needs to be installed.
  const char* const keys[] = {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"};
  std::string saved[4];
  bool had[4];
  for (int k = 0; k < 4; ++k) {
    const char* value = std::getenv(keys[k]);
    had[k] = value != nullptr;
    if (had[k]) saved[k] = value;
    unsetenv(keys[k]);
  }
  setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(TDisplayLocale::FromEnvironment().Names, dnRussian);
  EXPECT_EQ(TDisplayLocale::FromEnvironment().ThousandsSeparator, u'\u00A0');
  setenv("LC_TIME", "en_GB.UTF-8", 1);
  EXPECT_EQ(TDisplayLocale::FromEnvironment().Names, dnEnglish);
  EXPECT_EQ(TDisplayLocale::FromEnvironment().DecimalSeparator, u',');
  setenv("LC_ALL", "C", 1);
  EXPECT_EQ(TDisplayLocale::FromEnvironment().ThousandsSeparator, u',');
  for (int k = 0; k < 4; ++k) {
    if (had[k])
      setenv(keys[k], saved[k].c_str(), 1);
    else
      unsetenv(keys[k]);
  }
}

TEST(DisplayFormatTest, HostileFormatsStayInsideTheBuffer) {
  // Long literal runs, many placeholders and huge values: bounded output, no crash.
  std::u16string long_format(255, u'0');
  EXPECT_EQ(Show(1e308, long_format).size(), 309u);
  std::u16string literals = u"\"" + std::u16string(250, u'x') + u"\"";
  EXPECT_EQ(Show(1, literals).size(), 250u);
  EXPECT_LE(Show(1e308, u"#,##0.000000000000000000000000000000000000000").size(), kDisplayTextCapacity);
  for (const char16_t* format : {u"[", u"\"", u"\\", u"_", u"*", u"0/", u"#/#", u"[>", u"[<=x]0", u"E+", u"0E+",
                                 u"[$", u"[$-", u"[$-ZZZ]0", u"?/0", u"# ?/0", u"0.0.0", u"yyyy[h", u"[hhh]:mm",
                                 u".", u",", u",,,", u"%", u"0;;;;;;0"}) {
    for (double v : {0.0, -1.5, 1e300, -1e-300, 123.456, 2958465.5}) {
      const std::u16string text = Show(v, format);
      EXPECT_LE(text.size(), kDisplayTextCapacity) << Utf8(format);
    }
  }
  EXPECT_EQ(Show(std::numeric_limits<double>::quiet_NaN(), u"0.00"), u"NAN");
  // Fractions of large values: no overflow in the numerator (UBSan watches).
  EXPECT_EQ(Show(1e14 + 0.5, u"?/??????"), u"200000000000001/2     ");
  EXPECT_EQ(Show(1e15 + 2, u"?/??????"), u"1E15");  // too large for a numerator: General
  EXPECT_EQ(Show(123456789.5, u"# ?/???????"), u"123456789 1/2      ");
  // The closest fraction with seven denominator digits (as Python's
  // Fraction.limit_denominator(9999999) finds it).
  EXPECT_EQ(Show(0.123456789, u"?/???????"), u"1234559/9999928");
}

}  // namespace
}  // namespace gridport
