// ASCII case folding: only A to Z change, so the characters around them in
// the code table and capitals outside ASCII compare as they are.
#include "text/ascii_case.h"

#include <gtest/gtest.h>

#include <string>

namespace gridport {
namespace {

TEST(AsciiCase, OnlyTheLettersAToZFold) {
  struct TCase {
    char16_t In, Out;
  };
  const TCase cases[] = {
      {u'A', u'a'}, {u'Z', u'z'}, {u'M', u'm'}, {u'a', u'a'}, {u'z', u'z'},
      {u'@', u'@'}, {u'[', u'['},  // the neighbours of A and Z
      {u'`', u'`'}, {u'{', u'{'},  // and of a and z
      {u'_', u'_'}, {u'0', u'0'},
      {u'\u00C4', u'\u00C4'}, {u'\u0416', u'\u0416'},  // Latin-1 and Cyrillic capitals stay
      {u'\u0141', u'\u0141'}, {char16_t(0xFF41), char16_t(0xFF41)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.In));
    EXPECT_EQ(AsciiLower(c.In), c.Out);
    if (c.In < 0x80) {
      EXPECT_EQ(AsciiLower(static_cast<char>(c.In)), static_cast<char>(c.Out));
    }
  }
  // A char holding a byte of UTF-8 (negative where char is signed) is no letter.
  EXPECT_EQ(AsciiLower(static_cast<char>(0xC3)), static_cast<char>(0xC3));
}

TEST(AsciiCase, NamesCompareWithoutCase) {
  struct TCase {
    std::u16string A, B;
    bool Equal;
  };
  const TCase cases[] = {
      {u"Workbook", u"workbook", true}, {u"WORKBOOK", u"workbook", true}, {u"Book", u"BOOK", true},
      {u"Book", u"Books", false},       {u"", u"", true},                  {u"Book", u"", false},
      {u"Bo@k", u"Bo`k", false},        // '@' + 32 is '`': no letters
      {u"\u00C4rger", u"\u00E4rger", false},  // non-ASCII capitals do not fold
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A.begin(), c.A.end()));
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.A, c.B), c.Equal);
    EXPECT_EQ(EqualsIgnoringAsciiCase(c.B, c.A), c.Equal);
  }
  EXPECT_TRUE(EqualsIgnoringAsciiCase(std::string_view("Data.XLSX"), std::string_view("data.xlsx")));
  std::string ext = ".XlS\xC3\x84";
  LowerAsciiInPlace(ext);
  EXPECT_EQ(ext, ".xls\xC3\x84");
}

}  // namespace
}  // namespace gridport
