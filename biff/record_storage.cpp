/*
 * Implements the stored-record lists: a base store of id and body records that writes them as BIFF
 * header and body, and default-backed stores for the workbook globals and for each sheet. Reset
 * fills a pending list with copies of the canonical defaults and points one slot at each copy.
 * SetDefaultRecord and MarkPosition find the slot through SlotIndex and hand it to Place, which
 * moves pending defaults into the store in order up to the slot's record and gives that record the
 * file's id and body. The sheet accessors read settings through slots with fallbacks for short
 * bodies, and the DIMENSIONS setters widen the body to 14 bytes before writing.
 */
#include "biff/record_storage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "biff/biff_record_ids.h"
#include "workbook/byte_view.h"
#include "workbook/xls_error.h"

namespace gridport {

using namespace biff;

namespace {

// The id is passed as unsigned to match the %.4X that each caller's pattern uses; snprintf cuts
// text past 79 characters.
std::string Format(const char* pattern, std::uint16_t id) {
  char text[80];
  std::snprintf(text, sizeof text, pattern, static_cast<unsigned>(id));
  return text;
}

// Little-endian body builder for the default tables.
class TBody {
 public:
  TBody& U8(std::uint8_t v) {
    bytes_.push_back(v);
    return *this;
  }
  // Low byte first: U16(0x0600) appends 0x00 then 0x06; U32 and Double chain the same way, low
  // half first.
  TBody& U16(std::uint16_t v) { return U8(static_cast<std::uint8_t>(v)).U8(static_cast<std::uint8_t>(v >> 8)); }
  TBody& U32(std::uint32_t v) { return U16(static_cast<std::uint16_t>(v)).U16(static_cast<std::uint16_t>(v >> 16)); }
  TBody& Double(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // The double's bit pattern is copied with memcpy and written as its low 32 bits, then its high
    // 32 bits.
    return U32(static_cast<std::uint32_t>(bits)).U32(static_cast<std::uint32_t>(bits >> 32));
  }
  TBody& Fill(std::size_t count, std::uint8_t v) {
    bytes_.insert(bytes_.end(), count, v);
    return *this;
  }
  // The implicit conversion copies the bytes, so a builder chain can stand where a TDefault body
  // vector is expected.
  operator std::vector<std::uint8_t>() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Every BOF id has 0x09 as its low byte, e.g. 0x0809 and 0x0409, so this test lets one slot take
// them all.
bool IsBof(std::uint16_t id) { return (id & 0xFF) == 0x09; }

}  // namespace

// ---------------------------------------------------------------- TBaseRecordStorage

void TBaseRecordStorage::Write(std::vector<std::uint8_t>& out) const {
  // Each record goes out as id then length, each low byte first, followed by its body; id 0x0042
  // with a 2-byte body gives 42 00 02 00 and the two bytes.
  for (const auto& record : records_) {
    // Length() is the body size cast to 16 bits, so the header matches the body only while the
    // body stays at most 65535 bytes.
    std::uint16_t length = record->Length();
    out.insert(out.end(), {static_cast<std::uint8_t>(record->Id), static_cast<std::uint8_t>(record->Id >> 8),
                           static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8)});
    out.insert(out.end(), record->Body.begin(), record->Body.end());
  }
}

void TBaseRecordStorage::AddRecord(std::uint16_t id, std::uint16_t length, const std::uint8_t* body) {
  auto record = std::make_unique<TStoredRecord>();
  record->Id = id;
  // With length 0, body is never read, so it may be null.
  if (length != 0) record->Body.assign(body, body + length);
  records_.push_back(std::move(record));
}

int TBaseRecordStorage::IndexOfRecord(std::uint16_t id) const {
  // Linear search; a repeated id is found only at its first position.
  for (std::size_t i = 0; i < records_.size(); ++i)
    if (records_[i]->Id == id) return static_cast<int>(i);
  return -1;
}

const TStoredRecord& TBaseRecordStorage::Record(std::size_t index) const {
  if (index >= records_.size()) throw EListError(static_cast<long long>(index));
  return *records_[index];
}

void TBaseRecordStorage::SetBody(std::size_t index, std::uint16_t length, const std::uint8_t* body) {
  if (index >= records_.size()) throw EListError(static_cast<long long>(index));
  // As in AddRecord, a zero length clears the body without reading body.
  if (length == 0) records_[index]->Body.clear();
  else records_[index]->Body.assign(body, body + length);
}

std::size_t TBaseRecordStorage::TotalSize() const {
  std::size_t total = 0;
  // Each record counts its 4-byte header: two records with 2- and 0-byte bodies total 10.
  for (const auto& record : records_) total += record->Body.size() + 4;
  return total;
}

void TBaseRecordStorage::AppendTo(TBaseRecordStorage& other) const {
  // AddRecord copies each body, so the other store gets its own records and this one is unchanged.
  for (const auto& record : records_) other.AddRecord(record->Id, record->Length(), record->Body.data());
}

// ---------------------------------------------------------------- TRecordStorageDefault

void TRecordStorageDefault::Clear() {
  TBaseRecordStorage::Clear();
  // The pending defaults go too; only Reset refills them and repoints the slots.
  pending_.Clear();
}

void TRecordStorageDefault::Reset() {
  Clear();
  const std::vector<TDefault>& defaults = Defaults();
  // slots_ is rebuilt in step with Defaults(), so slot i always refers to the copy of
  // Defaults()[i].
  slots_.assign(defaults.size(), nullptr);
  for (std::size_t i = 0; i < defaults.size(); ++i) {
    pending_.AddRecord(defaults[i].Id, static_cast<std::uint16_t>(defaults[i].Body.size()),
                       defaults[i].Body.data());
    // The address stays valid later, because Place moves the unique_ptr into records_, not the
    // record itself.
    slots_[i] = pending_.records_.back().get();
  }
}

int TRecordStorageDefault::SlotIndex(std::uint16_t id) const {
  const std::vector<TDefault>& defaults = Defaults();
  for (std::size_t i = 0; i < defaults.size(); ++i)
    if (defaults[i].Id == id || (IsBof(id) && IsBof(defaults[i].Id))) return static_cast<int>(i);
  return -1;
}

TStoredRecord* TRecordStorageDefault::MutableSlot(std::uint16_t id) {
  int slot = SlotIndex(id);
  return slot < 0 ? nullptr : slots_[static_cast<std::size_t>(slot)];
}

const TStoredRecord* TRecordStorageDefault::Slot(std::uint16_t id) const {
  int slot = SlotIndex(id);
  return slot < 0 ? nullptr : slots_[static_cast<std::size_t>(slot)];
}

void TRecordStorageDefault::SetDefaultRecord(std::uint16_t id, std::uint16_t length, const std::uint8_t* body) {
  // Only BOF ids or ids below 0x8000 may come from the file; an internal mark id here is refused
  // even though it has a slot.
  int slot = IsBof(id) || id < 0x8000 ? SlotIndex(id) : -1;
  if (slot < 0) throw EXLSError(Format("[int] Unknown default record %.4X", id));
  Place(slot, id, length, body);
}

void TRecordStorageDefault::MarkPosition(std::uint16_t id) {
  // The reverse of SetDefaultRecord: only ids from 0x8000 up, the internal marks, are accepted,
  // and a mark is always placed with an empty body.
  int slot = id >= 0x8000 ? SlotIndex(id) : -1;
  if (slot < 0) throw EXLSError(Format("[int] Unknown int. default record %.4X", id));
  Place(slot, id, 0, nullptr);
}

// The slot's record is either already in the store (a repeated default: its
// body and length are replaced) or pending: then every pending
// default up to it moves into the store, and it takes the file's record.
// The BOF slot accepts any BOF id, so a BIFF5 or BIFF2-4 BOF replaces the
// BIFF8 default the same way.
void TRecordStorageDefault::Place(int slot, std::uint16_t id, std::uint16_t length, const std::uint8_t* body) {
  TStoredRecord* target = slots_[static_cast<std::size_t>(slot)];
  auto& pending = pending_.records_;
  std::size_t at = 0;
  while (at < pending.size() && pending[at].get() != target) ++at;
  if (at == pending.size()) {
    for (const auto& record : records_) {
      if (record.get() != target) continue;
      // The repeat may differ in length (a BIFF5 workbook with two PROTECT
      // records of different sizes; a non-Excel BIFF8 writer's 16-byte
      // DIMENSIONS meeting the 14-byte default that its COLINFO moved in).
      // The file's record wins whole; the slot readers below read its fields
      // within its own length.
      if (length == 0) record->Body.clear();
      else record->Body.assign(body, body + length);
      record->Id = id;
      return;
    }
    // Reached when the slot's record is in neither the pending list nor the store.
    throw EXLSError(Format("Excpected default record %.4X not found.", id));
  }
  // Example: pending holds A, B, C and the slot is B (at = 1): A and B move to the store's end in
  // that order, C stays pending, and B takes the file's id and body.
  for (std::size_t i = 0; i <= at; ++i) records_.push_back(std::move(pending[i]));
  // The moved-from entries are now null unique_ptrs; erasing them keeps pending in canonical order
  // for later calls.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at) + 1);
  TStoredRecord& placed = *records_.back();
  // The id is replaced as well, so a BIFF5 BOF keeps its own id in the BOF slot.
  placed.Id = id;
  if (length == 0) placed.Body.clear();
  else placed.Body.assign(body, body + length);
  // Slots of the moved defaults keep pointing at the same records, now in the store.
}

// ---------------------------------------------------------------- globals

const std::vector<TRecordStorageDefault::TDefault>& TRecordStorageGlobals::Defaults() const {
  // Built once on first use and shared by every globals store; list order is the canonical write
  // order, and mark entries have empty bodies.
  static const std::vector<TDefault> defaults = {
      {kBof, TBody().U16(0x0600).U16(0x0005).U16(0x1002).U16(1997).U32(0x000080C9).U32(0x00000106)},
      {kWriteAccess, TBody().U8(0).Fill(111, 0x20)},  // an empty user name
      {kCodePage, TBody().U16(1200)},
      {kDsf, TBody().U16(0)},
      {kTabId, TBody()},
      {kFnGroupCount, TBody().U16(14)},
      {kWindowProtect, TBody().U16(0)},
      {kProtect, TBody().U16(0)},
      {kPassword, TBody().U16(0)},
      {kProt4Rev, TBody().U16(0)},
      {kWindow1, TBody().U16(100).U16(100).U16(10000).U16(7000).U16(0x0038).U16(0).U16(0).U16(1).U16(600)},
      {kBackup, TBody().U16(0)},
      {kHideObj, TBody().U16(0)},
      {kDateMode, TBody().U16(0)},
      {kPrecision, TBody().U16(1)},
      {kRefreshAll, TBody().U16(0)},
      {kBookBool, TBody().U16(0)},
      {kMarkFormats, TBody()},  // fonts, number formats, cell formats, styles
      {kMarkSheetList, TBody()},
      {kCountry, TBody().U16(1).U16(46)},
      {kRecalcId, TBody().U16(kRecalcId).U16(0).U32(0x00FFFFFF)},
      {kMarkNames, TBody()},  // names and external references
      {kMarkDrawingGroup, TBody()},
      {kMarkSST, TBody()},
      {kEOF, TBody()},
  };
  return defaults;
}

bool TRecordStorageGlobals::Date1904() const {
  const TStoredRecord* record = Slot(kDateMode);
  // Reads the slot whether placed or pending; a body shorter than 2 bytes counts as the 1900 date
  // system.
  return record->Body.size() >= 2 && GetU16(record->Body.data()) == 1;
}

// ---------------------------------------------------------------- sheet

const std::vector<TRecordStorageDefault::TDefault>& TRecordStorageSheet::Defaults() const {
  // Built once and shared by every sheet store, in canonical write order like the globals table.
  static const std::vector<TDefault> defaults = {
      {kBof, TBody().U16(0x0600).U16(0x0010).U16(0x18AF).U16(1997).U32(0x000080C9).U32(0x00000106)},
      {kCalcMode, TBody().U16(1)},
      {kCalcCount, TBody().U16(100)},
      {kRefMode, TBody().U16(1)},
      {kIteration, TBody().U16(0)},
      {kDelta, TBody().Double(0.001)},
      {kSaveRecalc, TBody().U16(1)},
      {kPrintGridlines, TBody().U16(0)},
      {kPrintHeaders, TBody().U16(0)},
      {kGridSet, TBody().U16(1)},
      {kGuts, TBody().U16(0).U16(0).U16(0).U16(0)},
      {kDefaultRowHeight, TBody().U16(0).U16(255)},
      {kWsBool, TBody().U16(0x04C1)},
      {kMarkPageBreaks, TBody()},
      {kMarkHeader, TBody()},  // header and footer
      {kMarkMargins, TBody()},
      {kHCenter, TBody().U16(0)},
      {kVCenter, TBody().U16(0)},
      {kSetup, TBody().U16(0).U16(100).U16(1).U16(1).U16(1).U16(0x06B6).U16(600).U16(600).Double(0.5).Double(0.5).U16(0)},
      {kProtect, TBody().U16(0)},
      {kDefColWidth, TBody().U16(8)},
      {kDimensions, TBody().Fill(14, 0)},
      {kMarkColInfo, TBody()},
      {kMarkUnused, TBody()},  // never marked by the reader
      {kWindow2, TBody().U16(0x04B6).U16(0).U16(0).U32(64).U16(0).U16(0).U32(0)},
      {kMarkObjects, TBody()},  // drawings, notes, merged cells
      {kSelection, TBody().U8(3).U16(1).U16(1).U16(0).U16(1).U16(1).U16(1).U8(1).U8(1)},
      {kEOF, TBody()},
  };
  return defaults;
}

namespace {

// A 16-bit setting from the first bytes of a slot's body, or the fallback
// when a broken file stored a shorter body.
std::uint16_t SlotU16(const TStoredRecord* record, std::uint16_t fallback) {
  // E.g. a one-byte CALCMODE body reads as the fallback 1.
  return record->Body.size() >= 2 ? GetU16(record->Body.data()) : fallback;
}

// Low byte first, the order TBody and Write also use.
void PutU16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  PutU16(p, static_cast<std::uint16_t>(v));
  PutU16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// The BIFF8 DIMENSIONS body: two 32-bit rows, two 16-bit columns and a 16-bit reserved word, 4 + 4
// + 2 + 2 + 2 = 14.
constexpr std::size_t kDimensionsSize = 14;

}  // namespace

std::uint16_t TRecordStorageSheet::CalcMode() const { return SlotU16(Slot(kCalcMode), 1); }
// The word is reinterpreted as signed, so a stored 0xFFFF reads as -1.
std::int16_t TRecordStorageSheet::CalcCount() const { return static_cast<std::int16_t>(SlotU16(Slot(kCalcCount), 100)); }
std::uint16_t TRecordStorageSheet::RefMode() const { return SlotU16(Slot(kRefMode), 1); }
std::uint16_t TRecordStorageSheet::Iteration() const { return SlotU16(Slot(kIteration), 0); }
std::uint16_t TRecordStorageSheet::SaveRecalc() const { return SlotU16(Slot(kSaveRecalc), 1); }
std::uint16_t TRecordStorageSheet::Window2Options() const { return SlotU16(Slot(kWindow2), 0); }

double TRecordStorageSheet::Delta() const {
  const TStoredRecord* record = Slot(kDelta);
  // The double needs all 8 bytes; otherwise the default's 0.001 is returned.
  return record->Body.size() >= 8 ? GetDouble(record->Body.data()) : 0.001;
}

// Fields are read at BIFF8 offsets whatever the body holds; a field running past the body reads 0,
// so a 10-byte body gives DimFirstCol from bytes 8 and 9 but DimLastColPlus1 as 0.
std::uint32_t TRecordStorageSheet::DimU32(std::size_t offset) const {
  const std::vector<std::uint8_t>& body = Slot(kDimensions)->Body;
  return body.size() >= offset + 4 ? GetU32(body.data() + offset) : 0;
}
std::uint16_t TRecordStorageSheet::DimU16(std::size_t offset) const {
  const std::vector<std::uint8_t>& body = Slot(kDimensions)->Body;
  return body.size() >= offset + 2 ? GetU16(body.data() + offset) : 0;
}
std::uint32_t TRecordStorageSheet::DimFirstRow() const { return DimU32(0); }
std::uint32_t TRecordStorageSheet::DimLastRowPlus1() const { return DimU32(4); }
std::uint16_t TRecordStorageSheet::DimFirstCol() const { return DimU16(8); }
std::uint16_t TRecordStorageSheet::DimLastColPlus1() const { return DimU16(10); }

// Short bodies are zero-filled to 14 bytes and longer ones keep their size (a 16-byte body stays
// 16), so every setter has room for its field; the widened length is what Write emits later.
std::uint8_t* TRecordStorageSheet::DimensionsBody() {
  std::vector<std::uint8_t>& body = MutableSlot(kDimensions)->Body;
  if (body.size() < kDimensionsSize) body.resize(kDimensionsSize, 0);
  return body.data();
}
void TRecordStorageSheet::SetDimFirstRow(std::uint32_t value) { PutU32(DimensionsBody(), value); }
void TRecordStorageSheet::SetDimLastRowPlus1(std::uint32_t value) { PutU32(DimensionsBody() + 4, value); }
void TRecordStorageSheet::SetDimFirstCol(std::uint16_t value) { PutU16(DimensionsBody() + 8, value); }
void TRecordStorageSheet::SetDimLastColPlus1(std::uint16_t value) { PutU16(DimensionsBody() + 10, value); }
void TRecordStorageSheet::SetDimensions(std::uint32_t first_row, std::uint32_t last_row_plus1,
                                        std::uint16_t first_col, std::uint16_t last_col_plus1) {
  // Each setter fetches and widens the body anew, so the four writes can come in any order.
  SetDimFirstRow(first_row);
  SetDimLastRowPlus1(last_row_plus1);
  SetDimFirstCol(first_col);
  SetDimLastColPlus1(last_col_plus1);
}

}  // namespace gridport
