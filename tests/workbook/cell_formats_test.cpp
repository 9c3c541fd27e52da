/*
 * Tests the XF format table and its parts. A master TCellFormats starts with default formats,
 * number formats, fills and borders, while an auxiliary one starts empty. Each TCellFormat keeps
 * its attributes packed in XfBody: setters keep the used-attribute bits of the word at offset 8 in
 * step, and the BIFF5 and BIFF8 loaders check the body size and convert the record. Usage counts
 * decide when formats and number formats are removed. TCellFormatEx12 reads its attributes through
 * shared fill, border and font objects. The colour tests cover resolution by kind and tint, and
 * show that each TXFonts owns the palette its fonts and formats resolve through.
 */
#include "workbook/cell_formats.h"

#include <gtest/gtest.h>

#include "tests/workbook/exception_message.h"

#include <functional>
#include <string>

#include "workbook/fonts.h"
#include "workbook/style_color.h"

namespace gridport {
namespace {

using test::Message;

// Reads the little-endian 16-bit word at a byte offset of the XF body, low byte first.
std::uint16_t Word(const TXfBody& b, int offset) { return static_cast<std::uint16_t>(b[offset] | b[offset + 1] << 8); }

TEST(CellFormats, NewMasterTableHoldsItsDefaults) {
  TXFonts fonts;
  TCellFormats formats(fonts, true);
  // 21 of these come from AddDefaultFormats (see the next test), and index 21 equals a newly built
  // format. FirstDeletable is also 22, so usage counting never removes any of them.
  ASSERT_EQ(formats.Count(), 22);
  EXPECT_EQ(formats.FirstDeletable(), 22);
  EXPECT_EQ(formats.NumberFormats().Count(), 59);
  ASSERT_EQ(formats.Fills().Count(), 2);
  EXPECT_EQ(formats.Fills().Item(1)->PatternType, 17);
  EXPECT_EQ(formats.Borders().Count(), 1);
  TCellFormat fresh(nullptr);
  EXPECT_TRUE(formats[21]->Equals(fresh));
  for (int i = 0; i < 21; ++i) {
    // Bit 0x0004 of the word at offset 4 is set on every default except index 15.
    bool style = Word(formats[i]->XfBody, 4) & 0x0004;
    EXPECT_EQ(style, i != 15) << "index " << i;
    EXPECT_EQ(formats[i]->GetVertAlignment(), 2);
    EXPECT_EQ(formats[i]->GetPatternForeColorIndex(), 64);
    EXPECT_EQ(formats[i]->GetPatternBackColorIndex(), 64) << "65 reads as 64";
    EXPECT_EQ(formats[i]->GetLeftColorIndex(), 0);
  }
  struct Row {
    int index, font, number_format;
    std::uint16_t word8;
  };
  // The word at offset 8 holds the used-attribute flags. Defaults 2, 4 and 14 carry 0xF400 there,
  // while 0, 16, 19 and 20 carry none.
  for (Row r : {Row{0, 0, 0, 0}, Row{2, 1, 0, 0xF400}, Row{4, 2, 0, 0xF400}, Row{14, 0, 0, 0xF400},
                Row{16, 0, 42, 0}, Row{19, 0, 45, 0}, Row{20, 0, 9, 0}}) {
    EXPECT_EQ(formats[r.index]->FontIndex(), r.font) << r.index;
    EXPECT_EQ(formats[r.index]->GetNumberFormatId(), r.number_format) << r.index;
    EXPECT_EQ(Word(formats[r.index]->XfBody, 8), r.word8) << r.index;
  }
  // FindEqual returns the index of a format equal to the one given; here that is 15 itself.
  EXPECT_EQ(formats.FindEqual(*formats[15]), 15);
  // Passing false builds an auxiliary table with no defaults at all.
  TCellFormats styles(fonts, false);
  EXPECT_EQ(styles.Count(), 0) << "an auxiliary table starts empty";
}

TEST(CellFormats, DefaultFormatsOnlyIntoAnEmptyTable) {
  TXFonts fonts;
  TCellFormats formats(fonts, true);
  // On a non-empty table AddDefaultFormats throws and adds nothing. After Clear it adds 21 formats
  // and the 59 number formats, but no fills, no borders and no 22nd format; only the constructor
  // adds those.
  EXPECT_EQ(Message([&] { formats.AddDefaultFormats(); }), "Add default formats when not empty.");
  EXPECT_EQ(formats.Count(), 22);
  formats.Clear();
  EXPECT_EQ(formats.NumberFormats().Count(), 0);
  EXPECT_EQ(formats.AddDefaultFormats(), 21);
  EXPECT_EQ(formats.Count(), 21);
  EXPECT_EQ(formats.FirstDeletable(), 21);
  EXPECT_EQ(formats.NumberFormats().Count(), 59);
  EXPECT_EQ(formats.Fills().Count(), 0);
  EXPECT_EQ(formats.Borders().Count(), 0);
}

TEST(CellFormat, RotationBothWays) {
  TCellFormat f(nullptr);
  // The rotation byte at offset 7 reads as is from 0 to 90. From 91 to 180 it reads as 90 minus
  // the value, so 135 gives -45 and 180 gives -90. 255 reads back unchanged.
  for (auto [stored, read] : {std::pair{0, 0}, {90, 90}, {91, -1}, {135, -45}, {180, -90}, {255, 255}}) {
    f.XfBody[7] = static_cast<std::uint8_t>(stored);
    EXPECT_EQ(f.GetRotation(), read) << stored;
  }
  // SetRotation stores a negative angle as 90 minus it, so -45 becomes 135. -90 and -100 both
  // store 180, 200 stores 90 and 300 stores 255.
  for (auto [set, stored] : {std::pair{-45, 135}, {200, 90}, {300, 255}, {-100, 180}, {45, 45}, {-90, 180}}) {
    f.SetRotation(set);
    EXPECT_EQ(f.XfBody[7], stored) << set;
  }
}

TEST(CellFormat, SettersKeepTheUsedAttributeFlags) {
  TCellFormat f(nullptr);
  // Masks the upper six bits of the word at offset 8. The test watches 0x4000 for the pattern,
  // 0x2000 for borders and 0x1000 for alignment and text options.
  auto flags = [&f] { return Word(f.XfBody, 8) & 0xFC00; };
  // Setting a foreground colour on a format with no pattern also sets pattern 1 and background 9,
  // and raises the pattern flag. Putting both colours back to 64 lowers the flag, and a
  // non-default pattern raises it again.
  f.SetPatternForeColorIndex(10);
  EXPECT_EQ(f.GetFillPattern(), 1);
  EXPECT_EQ(f.GetPatternBackColorIndex(), 9);
  EXPECT_EQ(flags() & 0x4000, 0x4000);
  f.SetPatternForeColorIndex(64);
  f.SetPatternBackColorIndex(64);
  EXPECT_EQ(flags() & 0x4000, 0);
  f.SetFillPattern(3);
  EXPECT_EQ(flags() & 0x4000, 0x4000);

  f.SetLeftStyle(2);
  EXPECT_EQ(flags() & 0x2000, 0x2000);
  EXPECT_TRUE(f.HasBorders());
  f.SetLeftColorIndex(0);
  EXPECT_EQ(flags() & 0x2000, 0x2000) << "colour setters leave the border flag";
  // Clearing the only line style lowers the border flag. A diagonal line alone is enough for
  // HasBorders.
  f.SetLeftStyle(0);
  EXPECT_EQ(flags() & 0x2000, 0);
  f.SetDiagonalStyle(1);
  EXPECT_TRUE(f.HasBorders());

  // Wrap and shrink raise the alignment flag. Clearing them lowers it, even though the vertical
  // alignment is left at 2; a non-zero horizontal alignment raises it.
  f.SetTextOptions(toWrapText | toShrinkToFit);
  EXPECT_EQ(f.GetTextOptions(), toWrapText | toShrinkToFit);
  EXPECT_EQ(flags() & 0x1000, 0x1000);
  f.SetTextOptions(0);
  EXPECT_EQ(f.GetTextOptions(), 0);
  EXPECT_EQ(flags() & 0x1000, 0) << "vertical alignment plays no part here";
  f.SetVertAlignment(0);
  EXPECT_EQ(flags() & 0x1000, 0);
  f.SetHorizAlignment(3);
  EXPECT_EQ(f.GetHorizAlignment(), 3);
  EXPECT_EQ(flags() & 0x1000, 0x1000);

  f.SetProtection(cpHidden);
  EXPECT_EQ(f.GetProtection(), cpHidden);
  // Indent is capped at 15.
  f.SetIndent(20);
  EXPECT_EQ(f.GetIndent(), 15);
  f.SetMergeCells(true);
  EXPECT_TRUE(f.GetMergeCells());
  EXPECT_EQ(f.GetHorizAlignment(), 3) << "fields stay apart";
}

TEST(CellFormat, ColoursResolveThroughThePalette) {
  TCellFormat f(nullptr);  // no owner: the default palette
  f.SetTopColorIndex(10);
  EXPECT_EQ(f.GetTopColorRGB(), 0x0000FFu) << "palette entry 10 is red";
  EXPECT_EQ(f.GetBottomColorRGB(), kAutomaticColor);
  // Pattern colours have no RGB setter on a BIFF format and throw, while border RGB setters return
  // quietly and leave index 64 in place.
  EXPECT_EQ(Message([&] { f.SetPatternForeColorRGB(0xFF); }), "Not implemented: SetCellColorRGB");
  f.SetLeftColorRGB(0x123456);
  EXPECT_EQ(f.GetLeftColorIndex(), 64) << "RGB setters do nothing on a BIFF format";
}

TEST(CellFormat, Biff5BodyIsConverted) {
  TXFonts fonts;
  TCellFormats formats(fonts, true);
  // font 3, number format 14, word at 4 = 0x0001; alignment byte 0x2B
  // (right, wrap, bottom), orientation 3; used flags 0x7C00.
  // 32-bit at 8: fore 10, back 64, pattern 1, bottom style 2, bottom colour 12.
  // 32-bit at 12: top style 1, left style 3, right style 4, top colour 8,
  // left colour 9, right colour 11.
  std::uint32_t v8 = 10u | (64u << 7) | (1u << 16) | (2u << 22) | (12u << 25);
  std::uint32_t v12 = 1u | (3u << 3) | (4u << 6) | (8u << 9) | (9u << 16) | (11u << 23);
  std::uint16_t w6 = 0x2B | (3 << 8) | 0x7C00;
  // Only the first eight bytes are listed; the rest start at zero, and the loop below stores v8
  // and v12 in bytes 8 to 15, low byte first.
  std::uint8_t body[16] = {3, 0, 14, 0, 1, 0, static_cast<std::uint8_t>(w6), static_cast<std::uint8_t>(w6 >> 8)};
  for (int i = 0; i < 4; ++i) {
    body[8 + i] = static_cast<std::uint8_t>(v8 >> (8 * i));
    body[12 + i] = static_cast<std::uint8_t>(v12 >> (8 * i));
  }
  TCellFormat* f = formats.AddFormat();
  // The loader turns BIFF5 fields into the XfBody layout: orientation 3 becomes rotation 180, the
  // used flags land in the word at offset 8, and 1 in the word at offset 4 reads as cpLocked.
  f->LoadFromBiff5(body, sizeof body);
  EXPECT_EQ(f->FontIndex(), 3);
  EXPECT_EQ(f->GetNumberFormatId(), 14);
  EXPECT_EQ(f->GetProtection(), cpLocked);
  EXPECT_EQ(f->GetHorizAlignment(), 3);
  EXPECT_EQ(f->GetTextOptions(), toWrapText);
  EXPECT_EQ(f->GetVertAlignment(), 2);
  EXPECT_EQ(f->XfBody[7], 180);
  EXPECT_EQ(Word(f->XfBody, 8), 0x7C00);
  EXPECT_EQ(f->GetPatternForeColorIndex(), 10);
  EXPECT_EQ(f->GetPatternBackColorIndex(), 64);
  EXPECT_EQ(Word(f->XfBody, 18) & 0x4000, 0) << "the pivot-button bit stays clear";
  EXPECT_EQ(f->GetFillPattern(), 1);
  EXPECT_EQ(f->GetBottomStyle(), 2);
  EXPECT_EQ(f->GetBottomColorIndex(), 12);
  EXPECT_EQ(f->GetTopStyle(), 1);
  EXPECT_EQ(f->GetLeftStyle(), 3);
  EXPECT_EQ(f->GetRightStyle(), 4);
  EXPECT_EQ(f->GetTopColorIndex(), 8);
  EXPECT_EQ(f->GetLeftColorIndex(), 9);
  EXPECT_EQ(f->GetRightColorIndex(), 11);
  EXPECT_EQ(f->GetDiagonalStyle(), 0);
  EXPECT_EQ(f->GetDiagonalColorIndex(), 0);
  // Built-in number format 14 counts as a date format.
  EXPECT_TRUE(f->IsDateTimeFormat());
  // A body one byte short of the 16 that BIFF5 needs is rejected.
  EXPECT_THROW(f->LoadFromBiff5(body, 15), EXLSError);
}

TEST(CellFormat, NumberFormatUsesFollowTheFormats) {
  TXFonts fonts;
  TCellFormats formats(fonts, true);
  // The third argument starts the usage count at 1. Each format that refers to id 164 adds one:
  // the load brings it to 2 and the copy to 3, and removing both brings it back to 1.
  formats.NumberFormats().AddWithId(u"0.000", 164, 1);
  // The number format id is the word at offset 2, here 164.
  std::uint8_t body[20] = {0, 0, 164, 0, 1, 0, 0x20};
  TCellFormat* f = formats.AddFormat();
  f->LoadFromBiff8(body, sizeof body);
  EXPECT_EQ(f->GetNumberFormatText(), u"0.000");
  EXPECT_EQ(formats.NumberFormats().ItemById(164)->Usage, 2);
  TCellFormat* copy = formats.AddFormat();
  copy->Assign(*f);
  EXPECT_TRUE(copy->Equals(*f));
  EXPECT_EQ(formats.NumberFormats().ItemById(164)->Usage, 3);
  formats.RemoveAt(copy->Index);
  formats.RemoveAt(f->Index);
  EXPECT_EQ(formats.NumberFormats().ItemById(164)->Usage, 1) << "destroyed formats give their uses back";

  std::uint8_t missing[20] = {0, 0, 200, 0};
  TCellFormat* g = formats.AddFormat();
  // An id that no number format has makes the load throw, and the format keeps id 0. A 19-byte
  // body is one short of the 20 that BIFF8 needs.
  EXPECT_EQ(Message([&] { g->LoadFromBiff8(missing, sizeof missing); }), "Can not find number format# 200");
  EXPECT_EQ(g->GetNumberFormatId(), 0) << "a failed load changes nothing";
  EXPECT_THROW(g->LoadFromBiff8(body, 19), EXLSError);

  // New text gets the next free custom id, 165 after 164. Text that matches a built-in format
  // takes its id, 2 here. Since 165 had no other use, switching away removed it, and empty text
  // maps to id 0.
  g->SetNumberFormatText(u"0.0%");
  EXPECT_EQ(g->GetNumberFormatId(), 165);
  EXPECT_EQ(g->GetNumberFormatText(), u"0.0%");
  g->SetNumberFormatText(u"0.00");
  EXPECT_EQ(g->GetNumberFormatId(), 2);
  EXPECT_EQ(formats.NumberFormats().ItemById(165), nullptr) << "the earlier text's only use was given back";
  EXPECT_EQ(Message([&] { g->SetNumberFormatText(std::u16string(300, u'0')); }),
            "Format string more than 255 characthers");
  // The rejected text leaves the earlier id in place.
  EXPECT_EQ(g->GetNumberFormatId(), 2);
  g->SetNumberFormatText(u"");
  EXPECT_EQ(g->GetNumberFormatId(), 0);

  // A format with no owning table has nowhere to register a number format, so the setter throws
  // and the getter gives empty text.
  TCellFormat orphan(nullptr);
  EXPECT_EQ(Message([&] { orphan.SetNumberFormatText(u"0"); }), "CellFormat has no parent");
  EXPECT_EQ(orphan.GetNumberFormatText(), u"");
}

TEST(CellFormats, UsageCountingRemovesAndRenumbers) {
  TXFonts fonts;
  TCellFormats formats(fonts, true);
  TCellFormat* a = formats.AddFormat();  // 22
  TCellFormat* b = formats.AddFormat();  // 23
  b->SetHorizAlignment(2);
  // a starts with no uses, goes up to 2 and back to 1, so it stays. The second release brings it
  // to zero and removes it, so b moves down to slot 22 and its Index is renumbered to match.
  formats.AddUsage(*a);
  formats.AddUsage(*a);
  formats.ReleaseUsage(*a);
  EXPECT_EQ(formats.Count(), 24);
  formats.ReleaseUsage(*a);
  ASSERT_EQ(formats.Count(), 23);
  EXPECT_EQ(formats[22], b);
  EXPECT_EQ(b->Index, 22);
  formats.ReleaseUsage(*formats[15]);
  EXPECT_EQ(formats.Count(), 23) << "formats below the first deletable index are not counted";
  EXPECT_EQ(formats.FindEqual(*b), 22);
  // Item checks bounds; after the removal, 23 is one past the end.
  EXPECT_EQ(Message([&] { formats.Item(23); }), "List index out of bounds (23)");
}

TEST(CellFormats, RemovingAFontLowersLaterFontIndices) {
  TXFonts fonts;
  for (int i = 0; i < 3; ++i) fonts.AddFont();  // 5, 6, 7
  TCellFormats formats(fonts, true);
  TCellFormat* f = formats.AddFormat();
  f->XfBody[0] = 7;
  EXPECT_TRUE(f->UsesCustomFont());
  TCellFormat* g = formats.AddFormat();
  g->XfBody[0] = 5;
  // Removing font 6 moves the font that was at 7 down to 6, and f's index follows it there. g
  // refers to a font below the removed one and keeps its index.
  fonts.RemoveAt(6);
  EXPECT_EQ(f->FontIndex(), 6);
  EXPECT_EQ(f->GetFont(), fonts[6]);
  EXPECT_EQ(g->FontIndex(), 5);
  EXPECT_FALSE(formats[0]->UsesCustomFont());
}

TEST(CellFormatEx12, ReadsItsFillBorderAndFont) {
  TXFonts fonts;
  TCellFormats formats(fonts, true);
  TCellFormatEx12* f = formats.AddFormatEx12();
  // A new Ex12 format has an all-zero body; its fill, border and font are read through the
  // pointers set below.
  for (std::uint8_t byte : f->XfBody) EXPECT_EQ(byte, 0);
  TFill* fill = formats.Fills().Add();
  fill->PatternType = 1;
  fill->Foreground.Kind = sckIndexed;
  fill->Foreground.PaletteIndex = 10;
  // Resolve looks palette index 10 up in the table's palette, which is why the foreground RGB
  // reads 0x0000FF.
  fill->Foreground.Resolve(fonts.Palette());
  TBorder* border = formats.Borders().Add();
  border->Lines[bsLeft].Style = 2;
  border->Lines[bsLeft].Color.PaletteIndex = 12;
  f->Fill = fill;
  f->Border = border;
  f->Font = fonts.AddFontEx12();
  EXPECT_EQ(f->GetFillPattern(), 1);
  EXPECT_EQ(f->GetPatternForeColorIndex(), 10);
  EXPECT_EQ(f->GetPatternForeColorRGB(), 0x0000FFu);
  EXPECT_EQ(f->GetLeftStyle(), 2);
  EXPECT_EQ(f->GetLeftColorIndex(), 12);
  // No diagonal line was set, so its colour reads as 64.
  EXPECT_EQ(f->GetDiagonalColorIndex(), 64);
  EXPECT_EQ(f->GetFont(), f->Font);
  // Index colour setters write to the shared border and mark the colour indexed. Line-style
  // setters and SetFillPattern leave the border and fill untouched.
  f->SetTopColorIndex(9);
  EXPECT_EQ(border->Lines[bsTop].Color.Kind, sckIndexed);
  EXPECT_EQ(f->GetTopColorIndex(), 9);
  f->SetLeftStyle(5);
  EXPECT_EQ(f->GetLeftStyle(), 2) << "line-style setters do nothing";
  f->SetRightColorRGB(0x112233);
  EXPECT_EQ(f->GetRightColorRGB(), 0x112233u);
  f->SetFillPattern(7);  // acts on the XF body only
  EXPECT_EQ(f->GetFillPattern(), 1);
  // The text is new to this table, so it gets id 59, kept outside the 16-bit body word.
  f->SetNumberFormatText(u"0.0");
  EXPECT_EQ(f->GetNumberFormatId(), 59);
  EXPECT_EQ(Word(f->XfBody, 2), 0) << "the 32-bit id is used";

  TCellFormatEx12* copy = formats.AddFormatEx12();
  // Assign takes the same fill and border and counts one use of each. f was given them by plain
  // assignment, which counted none, so each usage reads 1.
  copy->Assign(*f);
  EXPECT_EQ(copy->Fill, fill);
  EXPECT_EQ(fill->Usage, 1);
  EXPECT_EQ(border->Usage, 1);
  EXPECT_FALSE(copy->Equals(*f));
  EXPECT_FALSE(copy->HasBorders());
  EXPECT_FALSE(copy->IsDateTimeFormat());
  // SetGradient creates the gradient object or deletes it. LeftGiven and TopGiven report which
  // coordinates have been set.
  fill->SetGradient(true);
  ASSERT_NE(fill->Gradient(), nullptr);
  fill->Gradient()->SetLeft(0.5);
  EXPECT_TRUE(fill->Gradient()->LeftGiven());
  EXPECT_FALSE(fill->Gradient()->TopGiven());
  fill->SetGradient(false);
  EXPECT_EQ(fill->Gradient(), nullptr);
}

TEST(CellStyles, AddedStylesStartNotBuiltIn) {
  TEx12CellStyles styles;
  TEx12CellStyle* s = styles.Add();
  // -1 in both fields marks an added style as not built in and without an outline level.
  EXPECT_EQ(s->BuiltInId, -1);
  EXPECT_EQ(s->OutlineLevel, -1);
  EXPECT_EQ(styles.Count(), 1);
  styles.Clear();
  EXPECT_EQ(styles.Count(), 0);
}

// ---- colours ----

TEST(StyleColor, ResolutionByKindAndTint) {
  const TColorPalette palette;
  struct Case {
    TStyleColorKind kind;
    std::uint32_t value;
    std::uint8_t index;
    double tint;
    std::uint32_t expected;
  };
  // RGB values drop their top byte, so 0xFF336699 resolves to 0x336699. Theme 0, theme 13,
  // automatic and palette indexes 64 and up all resolve to kAutomaticColor, and sckNone resolves
  // to 0.
  const Case cases[] = {
      {sckRGB, 0xFF336699, 0, 0.0, 0x336699},
      {sckRGB, 0x000000, 0, 0.5, 0x808080},    // 127.5 rounds to even 128
      {sckRGB, 0xFFFFFF, 0, -0.5, 0x808080},   // 127.5 again
      {sckRGB, 0x0000F0, 0, 0.2, 0x3333FF},    // clamps at 255
      {sckTheme, 0, 0, 0.0, kAutomaticColor},  // theme 0 is automatic
      {sckTheme, 5, 0, 0.0, 0x4F81BD},
      {sckTheme, 13, 0, 0.0, kAutomaticColor},
      {sckAutomatic, 0, 0, 0.0, kAutomaticColor},
      {sckIndexed, 0, 10, 0.0, 0x0000FF},
      {sckIndexed, 0, 9, 0.0, 0xFFFFFF},
      {sckIndexed, 0, 64, 0.0, kAutomaticColor},
      {sckIndexed, 0, 120, 0.0, kAutomaticColor},
      {sckNone, 0, 0, 0.0, 0},
  };
  for (const Case& c : cases) {
    TStyleColor color;
    color.Kind = c.kind;
    color.Value = c.value;
    color.PaletteIndex = c.index;
    color.Tint = c.tint;
    EXPECT_EQ(ResolveColor(color, palette), c.expected) << int(c.kind) << " " << c.value << " " << c.tint;
    color.Resolve(palette);
    // Resolved is compared with only the low 24 bits of the expected value, so it holds no bits
    // above them.
    EXPECT_EQ(color.Resolved, c.expected & 0xFFFFFF);
  }
}

TEST(StyleColor, NewPaletteHoldsTheDefault) {
  const TColorPalette palette;
  // Entries 0 and 8 both hold 0. Every index from 64 up reads as kAutomaticColor, and each of the
  // kPaletteSize entries must equal DefaultColorPalette's.
  EXPECT_EQ(palette.Color(0), 0u);
  EXPECT_EQ(palette.Color(8), 0u);
  EXPECT_EQ(palette.Color(12), 0xFF0000u) << "blue";
  EXPECT_EQ(palette.Color(63), 0x333333u);
  EXPECT_EQ(palette.Color(64), kAutomaticColor);
  EXPECT_EQ(palette.Color(65), kAutomaticColor);
  EXPECT_EQ(palette.Color(255), kAutomaticColor);
  for (unsigned i = 0; i < kPaletteSize; ++i) EXPECT_EQ(DefaultColorPalette().Color(i), palette.Color(i)) << i;
}

// Each font table holds its workbook's palette: fonts and formats of one
// table, and the colours the Excel 2007 setters resolve, follow that table's
// palette and never another's.
TEST(StyleColor, PaletteBelongsToItsFontTable) {
  TXFonts changed_fonts;
  TXFonts other_fonts;
  TCellFormats changed(changed_fonts, true);
  TCellFormats other(other_fonts, true);
  // Only changed_fonts' palette gets the new entry 10; every other table and the ownerless format
  // keep the default.
  changed_fonts.Palette().SetColor(10, 0x123456);
  changed_fonts.Palette().SetColor(65, 0x654321);  // past the table: ignored
  EXPECT_EQ(changed_fonts.Palette().Color(65), kAutomaticColor);

  TCellFormat* in_changed = changed.AddFormat();
  TCellFormat* in_other = other.AddFormat();
  TCellFormat without_owner(nullptr);
  // The same index setters run on a format from each table and on one with no owner; only the
  // first may see the changed entry.
  for (TCellFormat* f : {in_changed, in_other, &without_owner}) {
    f->SetTopColorIndex(10);
    f->SetPatternForeColorIndex(10);
  }
  EXPECT_EQ(in_changed->GetTopColorRGB(), 0x123456u);
  EXPECT_EQ(in_changed->GetPatternForeColorRGB(), 0x123456u);
  EXPECT_EQ(in_other->GetTopColorRGB(), 0x0000FFu) << "the other table keeps the default red";
  EXPECT_EQ(in_other->GetPatternForeColorRGB(), 0x0000FFu);
  EXPECT_EQ(without_owner.GetTopColorRGB(), 0x0000FFu);

  TXFont* font_changed = changed_fonts.AddFont();
  TXFont* font_other = other_fonts.AddFont();
  font_changed->ColorIndex = font_other->ColorIndex = 10;
  EXPECT_EQ(font_changed->GetColorRGB(), 0x123456u);
  EXPECT_EQ(font_other->GetColorRGB(), 0x0000FFu);
  // SetColorRGB picks the nearest entry of the font's own palette. 0x123457 lies next to entry 10
  // only in the changed palette, so only that font gets index 10.
  font_changed->SetColorRGB(0x123457);
  EXPECT_EQ(font_changed->ColorIndex, 10) << "the nearest entry of its own palette";
  font_other->SetColorRGB(0x123457);
  EXPECT_NE(font_other->ColorIndex, 10);

  TCellFormatEx12* ex12_changed = changed.AddFormatEx12();
  TCellFormatEx12* ex12_other = other.AddFormatEx12();
  // Ex12 colour setters resolve through the owning table's palette into the border, so the same
  // index gives different RGB in the two tables.
  ex12_changed->Border = changed.Borders().Add();
  ex12_other->Border = other.Borders().Add();
  ex12_changed->SetTopColorIndex(10);
  ex12_other->SetTopColorIndex(10);
  EXPECT_EQ(ex12_changed->GetTopColorRGB(), 0x123456u);
  EXPECT_EQ(ex12_other->GetTopColorRGB(), 0x0000FFu);
}

}  // namespace
}  // namespace gridport
