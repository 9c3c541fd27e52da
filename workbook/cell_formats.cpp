/*
 * Keeps a workbook's cell-format (XF) table: BIFF-style formats store every attribute as bit
 * fields in a 20-byte body, while Excel 2007 formats keep most attributes in shared fill, border
 * and font objects and mostly ignore that body. Getters and setters on TCellFormat read and write
 * the body through the field table below; the TCellFormatEx12 overrides redirect them to Fill,
 * Border and Font. TCellFormats creates formats, primes the built-in ones and usage-counts the
 * formats at or above the first deletable index. Each format holds one use of a custom number
 * format, and may hold one use of a font, and gives them back when it is destroyed or removed.
 * Formats are destroyed before the number formats they hold, and font removals renumber the font
 * index in BIFF bodies.
 */
#include "workbook/cell_formats.h"

#include <algorithm>
#include <cstring>

#include "workbook/byte_view.h"

namespace gridport {

namespace {

// Bit-field access to the XF body (little-endian words at fixed offsets).
std::uint32_t Bits(const TXfBody& b, int offset, int width_bytes, int first, int count) {
  // Reads a 4-, 2- or 1-byte little-endian word at offset, then masks out count bits from bit
  // first; e.g. kLeftColor (offset 10, width 4, first 16, count 7) yields (dword >> 16) & 0x7F.
  std::uint32_t v = width_bytes == 4 ? GetU32(&b[offset]) : width_bytes == 2 ? GetU16(&b[offset]) : b[offset];
  return (v >> first) & ((1u << count) - 1);
}

// Read-modify-write of one field: only the bits under the mask change, and bits of value above
// count are dropped, so a 4-bit style given 18 stores 2.
void SetBits(TXfBody& b, int offset, int width_bytes, int first, int count, std::uint32_t value) {
  std::uint32_t v = width_bytes == 4 ? GetU32(&b[offset]) : width_bytes == 2 ? GetU16(&b[offset]) : b[offset];
  std::uint32_t mask = ((1u << count) - 1) << first;
  v = (v & ~mask) | ((value << first) & mask);
  // Writes back exactly width_bytes bytes, low byte first, so fields sharing the word keep their
  // values.
  for (int i = 0; i < width_bytes; ++i) b[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Named fields of the body: offset, width in bytes, first bit, bit count.
struct TField {
  // Offset and Width pick the little-endian word inside the body; First and Count pick the bits
  // inside that word.
  int Offset, Width, First, Count;
};
// Layout of the body: words at 0 and 2, protection word at 4, alignment byte at 6, rotation byte
// at 7, indent and used-flags word at 8, border dwords at 10 and 14, pattern-colour word at 18.
constexpr TField kFont{0, 2, 0, 16};
constexpr TField kNumberFormat{2, 2, 0, 16};
constexpr TField kLocked{4, 2, 0, 1};
constexpr TField kHidden{4, 2, 1, 1};
constexpr TField kHoriz{6, 1, 0, 3};
constexpr TField kWrap{6, 1, 3, 1};
constexpr TField kVert{6, 1, 4, 3};
constexpr TField kJustifyLast{6, 1, 7, 1};
constexpr TField kRotation{7, 1, 0, 8};
constexpr TField kIndent{8, 2, 0, 4};
constexpr TField kShrink{8, 2, 4, 1};
constexpr TField kMerge{8, 2, 5, 1};
constexpr TField kAlignmentUsed{8, 2, 12, 1};
constexpr TField kBorderUsed{8, 2, 13, 1};
constexpr TField kPatternUsed{8, 2, 14, 1};
constexpr TField kLeftStyle{10, 4, 0, 4};
constexpr TField kRightStyle{10, 4, 4, 4};
constexpr TField kTopStyle{10, 4, 8, 4};
constexpr TField kBottomStyle{10, 4, 12, 4};
constexpr TField kLeftColor{10, 4, 16, 7};
constexpr TField kRightColor{10, 4, 23, 7};
constexpr TField kDiagonalLines{10, 4, 30, 2};
constexpr TField kTopColor{14, 4, 0, 7};
constexpr TField kBottomColor{14, 4, 7, 7};
constexpr TField kDiagonalColor{14, 4, 14, 7};
constexpr TField kDiagonalStyle{14, 4, 21, 4};
constexpr TField kFillPattern{14, 4, 26, 6};
constexpr TField kForeColor{18, 2, 0, 7};
constexpr TField kBackColor{18, 2, 7, 7};

std::uint32_t Get(const TXfBody& b, TField f) { return Bits(b, f.Offset, f.Width, f.First, f.Count); }
void Set(TXfBody& b, TField f, std::uint32_t v) { SetBits(b, f.Offset, f.Width, f.First, f.Count, v); }

// Builds the body a new format starts with; the header lists the resulting values.
TXfBody NewFormatBody() {
  TXfBody b{};
  b[4] = 0x01;  // locked
  b[6] = 0x20;  // vertical alignment bottom
  Set(b, kLeftColor, 64);
  Set(b, kRightColor, 64);
  Set(b, kTopColor, 64);
  Set(b, kBottomColor, 64);
  Set(b, kDiagonalColor, 64);
  // Bytes 18 and 19 form the word 0x20C0: bits 0-6 give 0x40 (64) for kForeColor and bits 7-13
  // give 0x41 (65) for kBackColor.
  b[18] = 0xC0;  // pattern foreground 64, background 65
  b[19] = 0x20;
  return b;
}

// The 21 default formats: font, number format, word at 4, word at 8.
struct TDefaultFormat {
  std::uint16_t Font, NumberFormat, Word4, Word8;
};
// Entry i becomes format i of a primed table, because AddDefaultFormatBodies appends the entries
// in array order.
constexpr TDefaultFormat kDefaultFormats[21] = {
    {0, 0, 0xFFF5, 0x0000},  {1, 0, 0xFFF5, 0xF400}, {1, 0, 0xFFF5, 0xF400}, {2, 0, 0xFFF5, 0xF400},
    {2, 0, 0xFFF5, 0xF400},  {0, 0, 0xFFF5, 0xF400}, {0, 0, 0xFFF5, 0xF400}, {0, 0, 0xFFF5, 0xF400},
    {0, 0, 0xFFF5, 0xF400},  {0, 0, 0xFFF5, 0xF400}, {0, 0, 0xFFF5, 0xF400}, {0, 0, 0xFFF5, 0xF400},
    {0, 0, 0xFFF5, 0xF400},  {0, 0, 0xFFF5, 0xF400}, {0, 0, 0xFFF5, 0xF400}, {0, 0, 0x0001, 0x0000},
    {0, 42, 0xFFF5, 0x0000}, {0, 43, 0xFFF5, 0x0000}, {0, 44, 0xFFF5, 0x0000}, {0, 45, 0xFFF5, 0x0000},
    {0, 9, 0xFFF5, 0x0000},
};

// Stores a 16-bit value little-endian, as GetU16 reads it back.
void PutU16(TXfBody& b, int offset, std::uint16_t v) {
  b[offset] = static_cast<std::uint8_t>(v);
  b[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

// ---- fills ----

void TFill::SetGradient(bool on) {
  // Turning on when a gradient already exists keeps that gradient and its stops; turning off
  // destroys it.
  if (on && !gradient_) gradient_ = std::make_unique<TGradientFill>();
  if (!on) gradient_.reset();
}

// ---- TCellFormat ----

TCellFormat::TCellFormat(TCellFormats* owner) : XfBody(NewFormatBody()), owner_(owner) {}

// Releases only an id still present in the owner's number formats, so a table whose number formats
// were cleared first does not release a missing entry.
TCellFormat::~TCellFormat() {
  TNumberFormats* formats = OwnerNumberFormats();
  if (formats && held_number_format_ >= 0 && formats->FindById(held_number_format_) >= 0) {
    formats->Release(held_number_format_);  // cannot fail: the entry exists
  }
}

TNumberFormats* TCellFormat::OwnerNumberFormats() const {
  return owner_ ? &owner_->NumberFormats() : nullptr;
}

// AddUse runs before any state changes, so when it throws the format still holds its old id.
void TCellFormat::HoldNumberFormat(std::int32_t id, bool counted) {
  TNumberFormats* formats = OwnerNumberFormats();
  if (!formats) return;
  if (!counted) formats->AddUse(id);  // may fail: nothing has changed yet
  std::int32_t before = held_number_format_;
  // Ids below kBuiltInNumberFormats are not held, so nothing is released for them later.
  held_number_format_ = id >= kBuiltInNumberFormats ? id : -1;
  // The old use is released after the new one was taken, so re-holding the same id never lets its
  // count drop to zero in between.
  if (before >= 0 && formats->FindById(before) >= 0) formats->Release(before);
}

std::uint16_t TCellFormat::FontIndex() const { return static_cast<std::uint16_t>(Get(XfBody, kFont)); }

// The indent field is 4 bits wide, so values above 15 are clamped to 15 rather than wrapped.
void TCellFormat::SetIndent(std::uint8_t indent) { Set(XfBody, kIndent, std::min<std::uint8_t>(indent, 15)); }

// Maps an angle to the stored byte: 0 to 90 as is, -1 to -90 as 90 - a (e.g. -45 becomes 135), 91
// to 254 as 90, 255 and above as 255, below -90 as 180.
void TCellFormat::SetRotation(int a) {
  std::uint32_t r;
  if (a >= 255) {
    r = 255;
  } else if (a >= 91) {
    r = 90;
  } else if (a >= 0) {
    r = static_cast<std::uint32_t>(a);
  } else if (a >= -90) {
    r = static_cast<std::uint32_t>(90 - a);
  } else {
    r = 180;
  }
  Set(XfBody, kRotation, r);
}

// Inverts SetRotation: 135 gives 90 - 135 = -45, and the 180 stored for angles below -90 reads
// back as -90.
int TCellFormat::GetRotation() const {
  int r = static_cast<int>(Get(XfBody, kRotation));
  if (r <= 90 || r == 255) return r;
  return 90 - r;
}

std::uint8_t TCellFormat::GetTextOptions() const {
  std::uint8_t set = 0;
  if (Get(XfBody, kWrap)) set |= toWrapText;
  if (Get(XfBody, kShrink)) set |= toShrinkToFit;
  if (Get(XfBody, kJustifyLast)) set |= toJustifyLast;
  return set;
}

std::uint8_t TCellFormat::GetHorizAlignment() const { return static_cast<std::uint8_t>(Get(XfBody, kHoriz)); }
std::uint8_t TCellFormat::GetIndent() const { return static_cast<std::uint8_t>(Get(XfBody, kIndent)); }

std::uint8_t TCellFormat::GetProtection() const {
  return static_cast<std::uint8_t>((Get(XfBody, kLocked) ? cpLocked : 0) | (Get(XfBody, kHidden) ? cpHidden : 0));
}

std::uint8_t TCellFormat::GetVertAlignment() const { return static_cast<std::uint8_t>(Get(XfBody, kVert)); }

// Each option bit maps to its own field; bits outside the three options are ignored.
void TCellFormat::SetTextOptions(std::uint8_t options) {
  Set(XfBody, kWrap, (options & toWrapText) ? 1 : 0);
  Set(XfBody, kShrink, (options & toShrinkToFit) ? 1 : 0);
  Set(XfBody, kJustifyLast, (options & toJustifyLast) ? 1 : 0);
  // The alignment-used flag is recomputed from the wrap and horizontal fields after every
  // text-option change.
  Set(XfBody, kAlignmentUsed, Get(XfBody, kWrap) || Get(XfBody, kHoriz) != 0);
}

void TCellFormat::SetHorizAlignment(std::uint8_t alignment) {
  Set(XfBody, kHoriz, alignment);
  // The alignment-used flag follows wrap, horizontal and vertical alignment, so resetting all
  // three clears it.
  Set(XfBody, kAlignmentUsed, Get(XfBody, kWrap) || Get(XfBody, kHoriz) != 0 || Get(XfBody, kVert) != 0);
}

void TCellFormat::SetProtection(std::uint8_t protection) {
  Set(XfBody, kLocked, (protection & cpLocked) ? 1 : 0);
  Set(XfBody, kHidden, (protection & cpHidden) ? 1 : 0);
}

void TCellFormat::SetVertAlignment(std::uint8_t alignment) {
  Set(XfBody, kVert, alignment);
  Set(XfBody, kAlignmentUsed, Get(XfBody, kWrap) || Get(XfBody, kHoriz) != 0 || Get(XfBody, kVert) != 0);
}

bool TCellFormat::GetMergeCells() const { return Get(XfBody, kMerge) != 0; }
void TCellFormat::SetMergeCells(bool merge) { Set(XfBody, kMerge, merge ? 1 : 0); }

std::uint8_t TCellFormat::GetBottomColorIndex() const { return static_cast<std::uint8_t>(Get(XfBody, kBottomColor)); }
std::uint8_t TCellFormat::GetBottomStyle() const { return static_cast<std::uint8_t>(Get(XfBody, kBottomStyle)); }
std::uint8_t TCellFormat::GetDiagonalColorIndex() const { return static_cast<std::uint8_t>(Get(XfBody, kDiagonalColor)); }
std::uint8_t TCellFormat::GetDiagonalLines() const { return static_cast<std::uint8_t>(Get(XfBody, kDiagonalLines)); }
std::uint8_t TCellFormat::GetDiagonalStyle() const { return static_cast<std::uint8_t>(Get(XfBody, kDiagonalStyle)); }
std::uint8_t TCellFormat::GetLeftColorIndex() const { return static_cast<std::uint8_t>(Get(XfBody, kLeftColor)); }
std::uint8_t TCellFormat::GetLeftStyle() const { return static_cast<std::uint8_t>(Get(XfBody, kLeftStyle)); }
std::uint8_t TCellFormat::GetRightColorIndex() const { return static_cast<std::uint8_t>(Get(XfBody, kRightColor)); }
std::uint8_t TCellFormat::GetRightStyle() const { return static_cast<std::uint8_t>(Get(XfBody, kRightStyle)); }
std::uint8_t TCellFormat::GetTopColorIndex() const { return static_cast<std::uint8_t>(Get(XfBody, kTopColor)); }
std::uint8_t TCellFormat::GetTopStyle() const { return static_cast<std::uint8_t>(Get(XfBody, kTopStyle)); }
std::uint8_t TCellFormat::GetPatternBackColorIndex() const {
  // Clamps the 7-bit field, so the 65 of a new format reads back as 64.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(Get(XfBody, kBackColor), 64));
}
std::uint8_t TCellFormat::GetPatternForeColorIndex() const { return static_cast<std::uint8_t>(Get(XfBody, kForeColor)); }
std::uint8_t TCellFormat::GetFillPattern() const { return static_cast<std::uint8_t>(Get(XfBody, kFillPattern)); }

namespace {
// Sets the border-used flag exactly when at least one of the five line styles is non-zero, so
// clearing the last style also clears the flag.
void UpdateBorderFlag(TXfBody& b) {
  bool any = Get(b, kLeftStyle) || Get(b, kRightStyle) || Get(b, kTopStyle) || Get(b, kBottomStyle) ||
             Get(b, kDiagonalStyle);
  Set(b, kBorderUsed, any ? 1 : 0);
}
// The pattern-used flag is cleared only when both pattern colours are 64; a new format's
// background 65 therefore sets it once a pattern colour setter runs.
void UpdatePatternFlagByColors(TXfBody& b) {
  Set(b, kPatternUsed, (Get(b, kForeColor) == 64 && Get(b, kBackColor) == 64) ? 0 : 1);
}
}  // namespace

void TCellFormat::SetBottomColorIndex(std::uint8_t index) { Set(XfBody, kBottomColor, index); }
void TCellFormat::SetBottomStyle(std::uint8_t style) {
  Set(XfBody, kBottomStyle, style);
  UpdateBorderFlag(XfBody);
}
void TCellFormat::SetDiagonalColorIndex(std::uint8_t index) { Set(XfBody, kDiagonalColor, index); }
void TCellFormat::SetDiagonalLines(std::uint8_t lines) { Set(XfBody, kDiagonalLines, lines); }
void TCellFormat::SetDiagonalStyle(std::uint8_t style) {
  Set(XfBody, kDiagonalStyle, style);
  UpdateBorderFlag(XfBody);
}
void TCellFormat::SetLeftColorIndex(std::uint8_t index) { Set(XfBody, kLeftColor, index); }
void TCellFormat::SetLeftStyle(std::uint8_t style) {
  Set(XfBody, kLeftStyle, style);
  UpdateBorderFlag(XfBody);
}
void TCellFormat::SetRightColorIndex(std::uint8_t index) { Set(XfBody, kRightColor, index); }
void TCellFormat::SetRightStyle(std::uint8_t style) {
  Set(XfBody, kRightStyle, style);
  UpdateBorderFlag(XfBody);
}
void TCellFormat::SetTopColorIndex(std::uint8_t index) { Set(XfBody, kTopColor, index); }
void TCellFormat::SetTopStyle(std::uint8_t style) {
  Set(XfBody, kTopStyle, style);
  UpdateBorderFlag(XfBody);
}
void TCellFormat::SetPatternBackColorIndex(std::uint8_t index) {
  Set(XfBody, kBackColor, index);
  UpdatePatternFlagByColors(XfBody);
}
void TCellFormat::SetPatternForeColorIndex(std::uint8_t index) {
  Set(XfBody, kForeColor, index);
  // A foreground colour other than 64 also forces pattern 1 and background 9 before the flag is
  // recomputed, so the flag then ends up set.
  if (index != 64) {
    Set(XfBody, kFillPattern, 1);
    Set(XfBody, kBackColor, 9);
  }
  UpdatePatternFlagByColors(XfBody);
}
void TCellFormat::SetFillPattern(std::uint8_t pattern) {
  Set(XfBody, kFillPattern, pattern);
  // Unlike the colour setters, this decides the pattern-used flag from the pattern alone;
  // whichever setter runs last decides it.
  Set(XfBody, kPatternUsed, (pattern & 0x3F) ? 1 : 0);
}

// Without owner there is no font table; with one, an out-of-range index throws from the font
// table.
TXFont* TCellFormat::GetFont() const { return owner_ ? owner_->Fonts().Item(FontIndex()) : nullptr; }

const TColorPalette& TCellFormat::Palette() const {
  return owner_ != nullptr ? owner_->Fonts().Palette() : DefaultColorPalette();
}

// Each RGB getter maps the palette index its index getter returns through Palette().
std::uint32_t TCellFormat::GetPatternForeColorRGB() const { return Palette().Color(GetPatternForeColorIndex()); }
// Always throws, so callers cannot set a BIFF-style pattern colour by RGB.
void TCellFormat::SetPatternForeColorRGB(std::uint32_t) { throw EXLSError("Not implemented: SetCellColorRGB"); }
std::uint32_t TCellFormat::GetBottomColorRGB() const { return Palette().Color(GetBottomColorIndex()); }
std::uint32_t TCellFormat::GetDiagonalColorRGB() const { return Palette().Color(GetDiagonalColorIndex()); }
std::uint32_t TCellFormat::GetLeftColorRGB() const { return Palette().Color(GetLeftColorIndex()); }
std::uint32_t TCellFormat::GetRightColorRGB() const { return Palette().Color(GetRightColorIndex()); }
std::uint32_t TCellFormat::GetTopColorRGB() const { return Palette().Color(GetTopColorIndex()); }
std::uint32_t TCellFormat::GetPatternBackColorRGB() const { return Palette().Color(GetPatternBackColorIndex()); }
// The RGB setters below leave the body unchanged; only the index setters change BIFF colours.
void TCellFormat::SetBottomColorRGB(std::uint32_t) {}
void TCellFormat::SetDiagonalColorRGB(std::uint32_t) {}
void TCellFormat::SetLeftColorRGB(std::uint32_t) {}
void TCellFormat::SetRightColorRGB(std::uint32_t) {}
void TCellFormat::SetTopColorRGB(std::uint32_t) {}
void TCellFormat::SetPatternBackColorRGB(std::uint32_t) {}

// Only the low 16 bits of id are stored, and the held number-format use is not touched; callers
// pair it with HoldNumberFormat.
void TCellFormat::SetNumberFormatId(std::int32_t id) { Set(XfBody, kNumberFormat, static_cast<std::uint32_t>(id)); }
std::int32_t TCellFormat::GetNumberFormatId() const { return static_cast<std::int32_t>(Get(XfBody, kNumberFormat)); }

// Returns empty both without owner and when no number format has the id.
std::u16string TCellFormat::GetNumberFormatText() const {
  TNumberFormats* formats = OwnerNumberFormats();
  if (!formats) return {};
  TNumberFormat* f = formats->ItemById(GetNumberFormatId());
  return f ? f->Text : std::u16string();
}

// Empty text gives back the held use (counted is true, so no use is added) and selects id 0.
void TCellFormat::SetNumberFormatText(std::u16string_view text) {
  if (!owner_) throw EXLSError("CellFormat has no parent");
  if (text.empty()) {
    HoldNumberFormat(0, true);
    SetNumberFormatId(0);
    return;
  }
  // The parser runs before AddByText, so text it throws on is never added.
  owner_->Mask().Parse(text);
  TNumberFormat* f = owner_->NumberFormats().AddByText(text);
  std::int32_t id = f->Id;
  // Passed as counted, so no further AddUse is made for the id AddByText returned.
  HoldNumberFormat(id, true);
  SetNumberFormatId(id);
}

// Compares the id only; a custom format with date or time text still returns false.
bool TCellFormat::IsDateTimeFormat() const {
  std::int32_t id = GetNumberFormatId();
  return id == 14 || id == 20;
}

// The use is taken before the body is copied, so an AddUse failure leaves this format unchanged.
void TCellFormat::Assign(const TCellFormat& other) {
  std::int32_t id = static_cast<std::int32_t>(Get(other.XfBody, kNumberFormat));
  HoldNumberFormat(id, false);
  XfBody = other.XfBody;
}

bool TCellFormat::Equals(const TCellFormat& other) const { return XfBody == other.XfBody; }
bool TCellFormat::HasFillPattern() const { return GetFillPattern() != 0; }
bool TCellFormat::HasBorders() const {
  return GetLeftStyle() || GetRightStyle() || GetTopStyle() || GetBottomStyle() || GetDiagonalStyle();
}
bool TCellFormat::UsesCustomFont() const { return FontIndex() > 5; }

// Require throws for a body under 20 bytes before anything changes; the number-format use is taken
// before the body is overwritten.
void TCellFormat::LoadFromBiff8(const std::uint8_t* body, std::size_t size) {
  TByteReader r(body, size, "XF record");
  r.Require(20);
  HoldNumberFormat(GetU16(body + 2), false);
  std::memcpy(XfBody.data(), body, 20);
}

// Builds a fresh BIFF8 body from a 16-byte BIFF5/BIFF7 record; fields not set below stay zero.
void TCellFormat::LoadFromBiff5(const std::uint8_t* body, std::size_t size) {
  TByteReader r(body, size, "XF record");
  r.Require(16);
  std::uint16_t number_format = GetU16(body + 2);
  HoldNumberFormat(number_format, false);
  TXfBody b{};
  std::memcpy(b.data(), body, 6);  // font, number format, word at 4
  std::uint16_t old6 = GetU16(body + 6);
  std::uint32_t old8 = GetU32(body + 8);
  std::uint32_t old12 = GetU32(body + 12);
  // The low byte of the old word at 6 carries over as the alignment byte at 6.
  b[6] = static_cast<std::uint8_t>(old6 & 0xFF);
  static constexpr std::uint8_t kOrientation[4] = {0, 255, 90, 180};
  // Bits 8-9 of the old word select the rotation byte: 0 to 0, 1 to 255, 2 to 90, 3 to 180.
  b[7] = kOrientation[(old6 >> 8) & 0x3];
  // Bits 10-15 of the old word go to bits 10-15 of the word at 8, where the used flags live.
  SetBits(b, 8, 2, 10, 6, old6 >> 10);
  // Pattern colours: foreground bits 0-6, background bits 7-13 (both 7 bits wide).
  Set(b, kForeColor, old8 & 0x7F);
  Set(b, kBackColor, (old8 >> 7) & 0x7F);
  // The remaining old8 and old12 fields are re-packed one by one into their BIFF8 positions, each
  // masked to its old width.
  Set(b, kFillPattern, (old8 >> 16) & 0x3F);
  Set(b, kBottomStyle, (old8 >> 22) & 0x7);
  Set(b, kBottomColor, (old8 >> 25) & 0x7F);
  Set(b, kTopStyle, old12 & 0x7);
  Set(b, kLeftStyle, (old12 >> 3) & 0x7);
  Set(b, kRightStyle, (old12 >> 6) & 0x7);
  Set(b, kTopColor, (old12 >> 9) & 0x7F);
  Set(b, kLeftColor, (old12 >> 16) & 0x7F);
  Set(b, kRightColor, (old12 >> 23) & 0x7F);
  XfBody = b;
}

// ---- TCellFormatEx12 ----

TCellFormatEx12::TCellFormatEx12(TCellFormats* owner) : TCellFormat(owner) { XfBody.fill(0); }

TCellFormatEx12::~TCellFormatEx12() = default;

// Null when the format refers to no border, which makes every side getter and setter below fall
// back.
TBorderLine* TCellFormatEx12::Line(TBorderSide side) const { return Border ? &Border->Lines[side] : nullptr; }

// Without a border the getters report colour 64 and style 0, the values a new BIFF format reads
// back.
std::uint8_t TCellFormatEx12::GetBottomColorIndex() const {
  return Border ? Border->Lines[bsBottom].Color.PaletteIndex : 64;
}
std::uint8_t TCellFormatEx12::GetBottomStyle() const { return Border ? Border->Lines[bsBottom].Style : 0; }
std::uint8_t TCellFormatEx12::GetDiagonalColorIndex() const { return 64; }
std::uint8_t TCellFormatEx12::GetDiagonalLines() const { return 0; }
std::uint8_t TCellFormatEx12::GetDiagonalStyle() const { return 0; }
std::uint8_t TCellFormatEx12::GetLeftColorIndex() const { return Border ? Border->Lines[bsLeft].Color.PaletteIndex : 64; }
std::uint8_t TCellFormatEx12::GetLeftStyle() const { return Border ? Border->Lines[bsLeft].Style : 0; }
std::uint8_t TCellFormatEx12::GetRightColorIndex() const { return Border ? Border->Lines[bsRight].Color.PaletteIndex : 64; }
std::uint8_t TCellFormatEx12::GetRightStyle() const { return Border ? Border->Lines[bsRight].Style : 0; }
std::uint8_t TCellFormatEx12::GetTopColorIndex() const { return Border ? Border->Lines[bsTop].Color.PaletteIndex : 64; }
std::uint8_t TCellFormatEx12::GetTopStyle() const { return Border ? Border->Lines[bsTop].Style : 0; }
std::uint8_t TCellFormatEx12::GetPatternBackColorIndex() const { return Fill ? Fill->Background.PaletteIndex : 64; }
std::uint8_t TCellFormatEx12::GetPatternForeColorIndex() const { return Fill ? Fill->Foreground.PaletteIndex : 64; }
std::uint8_t TCellFormatEx12::GetFillPattern() const { return Fill ? Fill->PatternType : 0; }

// Replaces the whole colour with a fresh indexed one, then resolves it against the owner's palette
// so the RGB getters see it at once; does nothing without a border.
void TCellFormatEx12::SetLineColorIndex(TBorderSide side, std::uint8_t index) {
  if (TBorderLine* line = Line(side)) {
    line->Color = TStyleColor{};
    line->Color.Kind = sckIndexed;
    line->Color.PaletteIndex = index;
    line->Color.Resolve(Palette());
  }
}
// The stored value and the resolved value are both the given RGB, with no palette lookup.
void TCellFormatEx12::SetLineColorRGB(TBorderSide side, std::uint32_t rgb) {
  if (TBorderLine* line = Line(side)) {
    line->Color = TStyleColor{};
    line->Color.Kind = sckRGB;
    line->Color.Value = rgb;
    line->Color.Resolved = rgb;
  }
}
// Without a border every side reads as kAutomaticColor.
std::uint32_t TCellFormatEx12::LineColorRGB(TBorderSide side) const {
  const TBorderLine* line = Line(side);
  return line ? line->Color.Resolved : kAutomaticColor;
}

void TCellFormatEx12::SetBottomColorIndex(std::uint8_t index) { SetLineColorIndex(bsBottom, index); }
// Line styles of an Excel 2007 format are not changed through these setters.
void TCellFormatEx12::SetBottomStyle(std::uint8_t) {}
void TCellFormatEx12::SetDiagonalColorIndex(std::uint8_t index) { SetLineColorIndex(bsDiagonal, index); }
void TCellFormatEx12::SetDiagonalLines(std::uint8_t) {}
void TCellFormatEx12::SetDiagonalStyle(std::uint8_t) {}
void TCellFormatEx12::SetLeftColorIndex(std::uint8_t index) { SetLineColorIndex(bsLeft, index); }
void TCellFormatEx12::SetLeftStyle(std::uint8_t) {}
void TCellFormatEx12::SetRightColorIndex(std::uint8_t index) { SetLineColorIndex(bsRight, index); }
void TCellFormatEx12::SetRightStyle(std::uint8_t) {}
void TCellFormatEx12::SetTopColorIndex(std::uint8_t index) { SetLineColorIndex(bsTop, index); }
void TCellFormatEx12::SetTopStyle(std::uint8_t) {}

// Returns the stored font pointer, not a lookup by font index as the BIFF version does.
TXFont* TCellFormatEx12::GetFont() const { return Font; }

std::uint32_t TCellFormatEx12::GetPatternForeColorRGB() const {
  return Fill ? Fill->Foreground.Resolved : kAutomaticColor;
}
// Does nothing when the format has no fill, so a format cannot get a fill this way.
void TCellFormatEx12::SetPatternForeColorRGB(std::uint32_t rgb) {
  if (!Fill) return;
  Fill->Foreground = TStyleColor{};
  Fill->Foreground.Kind = sckRGB;
  Fill->Foreground.Value = rgb;
  Fill->Foreground.Resolved = rgb;
}
std::uint32_t TCellFormatEx12::GetBottomColorRGB() const { return LineColorRGB(bsBottom); }
std::uint32_t TCellFormatEx12::GetDiagonalColorRGB() const { return LineColorRGB(bsDiagonal); }
std::uint32_t TCellFormatEx12::GetLeftColorRGB() const { return LineColorRGB(bsLeft); }
std::uint32_t TCellFormatEx12::GetRightColorRGB() const { return LineColorRGB(bsRight); }
std::uint32_t TCellFormatEx12::GetTopColorRGB() const { return LineColorRGB(bsTop); }
std::uint32_t TCellFormatEx12::GetPatternBackColorRGB() const {
  return Fill ? Fill->Background.Resolved : kAutomaticColor;
}
void TCellFormatEx12::SetBottomColorRGB(std::uint32_t rgb) { SetLineColorRGB(bsBottom, rgb); }
void TCellFormatEx12::SetDiagonalColorRGB(std::uint32_t rgb) { SetLineColorRGB(bsDiagonal, rgb); }
void TCellFormatEx12::SetLeftColorRGB(std::uint32_t rgb) { SetLineColorRGB(bsLeft, rgb); }
void TCellFormatEx12::SetRightColorRGB(std::uint32_t rgb) { SetLineColorRGB(bsRight, rgb); }
void TCellFormatEx12::SetTopColorRGB(std::uint32_t rgb) { SetLineColorRGB(bsTop, rgb); }
void TCellFormatEx12::SetPatternBackColorRGB(std::uint32_t rgb) {
  if (!Fill) return;
  Fill->Background = TStyleColor{};
  Fill->Background.Kind = sckRGB;
  Fill->Background.Value = rgb;
  Fill->Background.Resolved = rgb;
}

// Kept in its own field, not the body, so the id is not cut to 16 bits.
void TCellFormatEx12::SetNumberFormatId(std::int32_t id) { NumberFormatId = id; }
std::int32_t TCellFormatEx12::GetNumberFormatId() const { return NumberFormatId; }

// Same steps as the base version, but the id goes to NumberFormatId instead of the body.
void TCellFormatEx12::SetNumberFormatText(std::u16string_view text) {
  if (!Owner()) throw EXLSError("CellFormat has no parent");
  if (text.empty()) {
    HoldNumberFormat(0, true);
    NumberFormatId = 0;
    return;
  }
  Owner()->Mask().Parse(text);
  TNumberFormat* f = Owner()->NumberFormats().AddByText(text);
  std::int32_t id = f->Id;
  HoldNumberFormat(id, true);
  NumberFormatId = id;
}

// The base Assign copies the body and number-format use; the Excel 2007 fields follow only when
// other is an Excel 2007 format.
void TCellFormatEx12::Assign(const TCellFormat& other) {
  TCellFormat::Assign(other);
  const auto* o = dynamic_cast<const TCellFormatEx12*>(&other);
  if (!o) return;
  // Incrementing the new fill before decrementing the old keeps the count right when both point to
  // the same fill; counts reaching zero here remove nothing.
  if (o->Fill) ++o->Fill->Usage;
  if (Fill) --Fill->Usage;
  Fill = o->Fill;
  if (o->Border) ++o->Border->Usage;
  if (Border) --Border->Usage;
  Border = o->Border;
  StyleFormat = o->StyleFormat;
  StyleFormatIndex = o->StyleFormatIndex;
  Font = o->Font;
  ApplyFlags = o->ApplyFlags;
  NumberFormatId = o->NumberFormatId;
  RelativeIndent = o->RelativeIndent;
  ReadingOrder = o->ReadingOrder;
  QuotePrefix = o->QuotePrefix;
  PivotButton = o->PivotButton;
}

// With Equals always false, FindEqual never returns an Excel 2007 format's index.
bool TCellFormatEx12::Equals(const TCellFormat&) const { return false; }
bool TCellFormatEx12::IsDateTimeFormat() const { return false; }
bool TCellFormatEx12::HasFillPattern() const { return false; }
bool TCellFormatEx12::HasBorders() const { return false; }
bool TCellFormatEx12::UsesCustomFont() const { return false; }

// ---- TCellFormats ----

TCellFormats::TCellFormats(TXFonts& fonts, bool master) : fonts_(fonts), master_(master) {
  // Registering makes FontRemoved run when a font is removed, so BIFF font indices stay in step.
  fonts_.AddRemovalListener(this);
  Prime();
}

// Unregisters before destroying formats, so no removal callback can reach a half-destroyed table.
TCellFormats::~TCellFormats() {
  fonts_.RemoveRemovalListener(this);
  RemoveAllFormats();
}

// Each popped format's destructor releases its number-format use while number_formats_ still
// exists.
void TCellFormats::RemoveAllFormats() {
  // Formats first: each gives back its number-format use.
  while (!formats_.empty()) formats_.pop_back();
}

// A non-master table stays empty.
void TCellFormats::Prime() {
  if (!master_) return;
  number_formats_.AddDefaults();
  TFill* none = fills_.Add();
  none->PatternType = 0;
  TFill* grey = fills_.Add();
  grey->PatternType = 17;
  TBorder* border = borders_.Add();
  // The one border starts with no colour on any line.
  for (TBorderLine& line : border->Lines) line.Color.Kind = sckNone;
  AddDefaultFormatBodies();
  AddFormat();
  // Count is 22 here: the 21 default formats plus the format AddFormat appended.
  first_deletable_ = Count();
}

// Formats go first so their destructors can still find and release their number formats.
void TCellFormats::Clear() {
  RemoveAllFormats();
  number_formats_.Clear();
  fills_.Clear();
  borders_.Clear();
  first_deletable_ = 0;
}

// Throws before changing anything when any format exists.
int TCellFormats::AddDefaultFormats() {
  if (!formats_.empty()) throw EXLSError("Add default formats when not empty.");
  number_formats_.AddDefaults();
  AddDefaultFormatBodies();
  first_deletable_ = Count();
  return first_deletable_;
}

// The bodies are written directly instead of through setters, so no used flag is recomputed and no
// number-format use is taken.
void TCellFormats::AddDefaultFormatBodies() {
  for (const TDefaultFormat& d : kDefaultFormats) {
    TCellFormat* f = AddFormat();
    TXfBody b{};
    PutU16(b, 0, d.Font);
    PutU16(b, 2, d.NumberFormat);
    PutU16(b, 4, d.Word4);
    b[6] = 0x20;  // general, bottom
    PutU16(b, 8, d.Word8);
    b[18] = 0xC0;  // pattern colours 64 and 65
    b[19] = 0x20;
    f->XfBody = b;  // built-in number formats: no use to count
  }
}

// A new format's Index is its position, which is the last one.
TCellFormat* TCellFormats::AddFormat() {
  formats_.push_back(std::make_unique<TCellFormat>(this));
  formats_.back()->Index = Count() - 1;
  return formats_.back().get();
}

// The raw pointer is taken before the move, because format is empty after it.
TCellFormatEx12* TCellFormats::AddFormatEx12() {
  auto format = std::make_unique<TCellFormatEx12>(this);
  TCellFormatEx12* raw = format.get();
  formats_.push_back(std::move(format));
  raw->Index = Count() - 1;
  return raw;
}

// Linear search from index 0, so the lowest equal index wins.
int TCellFormats::FindEqual(const TCellFormat& format) const {
  for (std::size_t i = 0; i < formats_.size(); ++i)
    if (formats_[i]->Equals(format)) return static_cast<int>(i);
  return -1;
}

// Item throws for an out-of-range index before anything changes.
void TCellFormats::RemoveAt(long long index) {
  // Read before erase, because erasing destroys the format.
  TXFont* heldFont = Item(index)->held_font_;
  formats_.erase(formats_.begin() + index);
  // Only formats after the removed one move down, so only their Index is renumbered.
  for (std::size_t i = static_cast<std::size_t>(index); i < formats_.size(); ++i)
    formats_[i]->Index = static_cast<std::int32_t>(i);
  // Keeps the first deletable index pointing at the same format after a protected format is
  // removed.
  if (index < first_deletable_) --first_deletable_;
  if (OnFormatRemoved) OnFormatRemoved(static_cast<int>(index));
  // Last, once no format refers to the font through this one: removing the
  // font renumbers the font indices of the remaining formats.
  if (heldFont != nullptr) fonts_.ReleaseUsage(*heldFont);
}

TCellFormat& TCellFormats::AddCopyOf(const TCellFormat& format) {
  // Checked before adding: at 65536 formats the next copy throws.
  if (Count() > 0xFFFF) throw EXLSError("Too many cell formats (" + std::to_string(Count()) + ")");
  const bool ex12 = dynamic_cast<const TCellFormatEx12*>(&format) != nullptr;
  TCellFormat* added = ex12 ? AddFormatEx12() : AddFormat();
  try {
    added->Assign(format);
  } catch (...) {
    formats_.pop_back();
    throw;
  }
  // The caller's one reference is the copy's only usage; ReleaseUsage removes it when that
  // reference goes.
  added->Usage = 1;
  // For a BIFF copy the index is checked first, because GetFont throws outside the font table.
  TXFont* font = ex12 ? added->GetFont() : (added->FontIndex() < fonts_.Count() ? added->GetFont() : nullptr);
  if (font != nullptr && font->Index >= fonts_.FirstDeletable()) {
    TXFonts::AddUsage(*font);
    added->held_font_ = font;
  }
  return *added;
}

// Formats below the first deletable index are never counted or removed; e.g. a counted format with
// usage 1 drops to 0 and is removed.
void TCellFormats::ReleaseUsage(TCellFormat& format) {
  if (format.Index < first_deletable_) return;
  if (--format.Usage < 1) RemoveAt(format.Index);
}

void TCellFormats::FontRemoved(int index) {
  // BIFF formats name fonts by index: later fonts moved down one place.
  for (auto& f : formats_) {
    // Excel 2007 formats hold a font pointer, not an index, so there is nothing to renumber.
    if (dynamic_cast<TCellFormatEx12*>(f.get())) continue;
    std::uint16_t font = f->FontIndex();
    // Only indices above the removed one move down; e.g. after removing font 7, index 9 becomes 8.
    if (font > index) PutU16(f->XfBody, 0, static_cast<std::uint16_t>(font - 1));
  }
}

}  // namespace gridport
