/*
 * Implements one sheet's sparse cell table. A (column, row) position splits into a row group, a
 * row entry, a 32-column band and an offset, and each level holds 32-bit handles into slot pools.
 * Lookups such as Find, ExistingSlot, Row, NextCell and ScanUsedArea only read the levels, and
 * report nothing when a level is missing. Stores go through SlotFor and SlotForNewBlock, which
 * allocate or widen column groups and cell blocks, and then through StoreHandle and ReplaceHandle,
 * which deal with any cell already at the position. A shared-formula hook may run before a cell
 * leaves; because it may store cells, callers look the slot up again afterwards.
 */
#include "workbook/cell_storage.h"

#include <algorithm>
#include <cstring>

namespace gridport {

// The base storage refuses to drop a cell of a shared formula. Throwing here aborts DeleteCell and
// ReplaceHandle before anything is freed, with the old cell still in its slot.
void TCellStorage::SharedFormulaRemoved(TCell&) { throw EXLSError("Can not delete shared formula"); }

// Reports the rejected position together with both limits; CheckPosition calls it before any block
// is allocated for the position.
void TCellStorage::ThrowPosition(std::uint16_t col, std::uint32_t row) {
  throw EXLSError("Cell position out of range: column " + std::to_string(col) + ", row " +
                    std::to_string(row) + " (limits " + std::to_string(kMaxColumn) + ", " +
                    std::to_string(kMaxRow) + ")");
}

// The remembered last cell answers repeated lookups of one position without the four table steps;
// the removal paths below and ClearCells reset it when that cell leaves.
TCell* TCellStorage::Find(std::uint16_t col, std::uint32_t row) {
  if (last_ != nullptr && last_->Row() == row && last_->Col() == col) return last_;
  const std::uint32_t* slot = ExistingSlot(col, row);
  // A zero handle means an empty position inside an allocated block.
  if (slot == nullptr || *slot == 0) return nullptr;
  last_ = CellAt(*slot);
  return last_;
}

// Walks the four levels without allocating: row 2050 with column 100 reads row group 2, entry 2,
// band 3 and offset 4. A missing group, a band past the row's column group or an offset past the
// block's width gives nullptr.
std::uint32_t* TCellStorage::ExistingSlot(std::uint16_t col, std::uint32_t row) const {
  // Positions beyond the limits find nothing instead of throwing.
  if (col > kMaxColumn || row > kMaxRow) return nullptr;
  const std::uint32_t* rowGroup = root_[row >> 10].get();
  if (rowGroup == nullptr) return nullptr;
  const std::uint32_t entry = rowGroup[row & 1023];
  const std::uint32_t band = col >> 5u;
  if (entry == 0 || band >= BandCount(entry)) return nullptr;
  const std::uint32_t block = Groups(entry)[band];
  if (block == 0 || (col & 31u) >= BlockWidth(block)) return nullptr;
  return CellBlock(block) + (col & 31u);
}

std::uint32_t& TCellStorage::SlotForNewBlock(std::uint16_t col, std::uint32_t row) {
  std::unique_ptr<std::uint32_t[]>& rowGroup = root_[row >> 10];
  // The array is value-initialised, so each row entry starts at 0, meaning no column group yet.
  if (!rowGroup) rowGroup = std::make_unique<std::uint32_t[]>(kRowGroupEntries);  // zero-filled
  std::uint32_t& entry = rowGroup[row & 1023];
  const std::uint32_t band = col >> 5u;
  if (entry == 0) {
    // NewGroup picks the smallest group that holds band, so a first store at column 40 (band 1)
    // gets a four-band short group.
    entry = NewGroup(band);
  } else if (band >= BandCount(entry)) {  // the row reaches past its group's columns: widen it
    const std::uint32_t wider = NewGroup(band);
    // The old handles keep their band positions, and the bands beyond them stay zero because
    // NewGroup zero-fills.
    std::memcpy(Groups(wider), Groups(entry), BandCount(entry) * sizeof(std::uint32_t));
    FreeGroup(entry);
    entry = wider;
  }
  // Pool chunks never move: references into other blocks stay valid.
  std::uint32_t& block = Groups(entry)[band];
  const std::uint32_t offset = col & 31u;
  // need is the width code whose block holds offset: offset 10 gives code 1, a 16-column block;
  // offset 31 gives code 3, the full 32.
  const std::uint32_t need = offset / kWidthStep;
  if (block == 0) {
    // A fresh block starts at the band's hinted width, so later columns of this band in this row
    // need not widen it again.
    block = NewBlock(std::max<std::uint32_t>(need, widthHint_[band]));
  } else if (offset >= BlockWidth(block)) {  // the row reaches past its block's columns: widen it
    // Widening takes just the needed width and records that code as the band's hint.
    const std::uint32_t wider = NewBlock(need);
    std::memcpy(CellBlock(wider), CellBlock(block), BlockWidth(block) * sizeof(std::uint32_t));
    FreeBlock(block);
    block = wider;
    widthHint_[band] = static_cast<std::uint8_t>(need);
  }
  // Caching the block lets SlotFor serve the next store into the same row and band without the
  // table walk.
  blockRow_ = row;
  blockFirstCol_ = band * kBandWidth;
  blockWidth_ = BlockWidth(block);
  block_ = CellBlock(block);
  return block_[offset];
}

void TCellStorage::FreeGroup(std::uint32_t entry) {
  const std::uint32_t handle = entry & kGroupHandle;
  // The top two bits name the pool; the tiny kind is the default case.
  switch (entry & kGroupKind) {
    case kShortGroup: shortGroups_.Free(handle); break;
    case kMidGroup: midGroups_.Free(handle); break;
    case kFullGroup: fullGroups_.Free(handle); break;
    default: tinyGroups_.Free(handle); break;
  }
}

std::uint32_t TCellStorage::NewBlock(std::uint32_t code) {
  std::uint32_t handle = 0;
  // Codes above 3 are clamped to the 32-wide block, the widest a band needs.
  code = std::min<std::uint32_t>(code, 3);
  switch (code) {
    // Allocate may grow the pool's chunk table, so its address is read again after each allocation
    // for CellBlock to use.
    case 0: handle = blocks8_.Allocate(true); blockChunks_[0] = blocks8_.Chunks(); break;
    case 1: handle = blocks16_.Allocate(true); blockChunks_[1] = blocks16_.Chunks(); break;
    case 2: handle = blocks24_.Allocate(true); blockChunks_[2] = blocks24_.Chunks(); break;
    default: handle = blocks32_.Allocate(true); blockChunks_[3] = blocks32_.Chunks(); break;
  }
  // Not reachable within the address limits (see kBlockHandle); guards the width bits. The
  // slot stays taken until ClearCells.
  if (handle > kBlockHandle) throw EXLSError("Too many cells or blocks in one sheet");
  // The width code sits in the top two bits above the pool handle, where BlockWidth and FreeBlock
  // read it back.
  return handle | (code << kWidthShift);
}

void TCellStorage::FreeBlock(std::uint32_t block) {
  const std::uint32_t handle = block & kBlockHandle;
  switch (block >> kWidthShift) {
    case 0: blocks8_.Free(handle); break;
    case 1: blocks16_.Free(handle); break;
    case 2: blocks24_.Free(handle); break;
    default: blocks32_.Free(handle); break;
  }
}

std::uint32_t TCellStorage::NewGroup(std::uint32_t band) {
  // Band 0 gets a one-handle group. Short groups carry kind bits 0, so their handle needs no tag.
  // Band 10 gives a 16-band mid group, and band 20 a full 512-band group.
  if (band == 0) return tinyGroups_.Allocate(true) | kTinyGroup;
  if (band < kShortBands) return shortGroups_.Allocate(true);
  if (band < kMidBands) return midGroups_.Allocate(true) | kMidGroup;
  return fullGroups_.Allocate(true) | kFullGroup;
}

// The new cell is already constructed at its position; this settles whatever occupies the slot.
void TCellStorage::ReplaceHandle(std::uint32_t& slotRef, std::uint32_t handle, bool takeFormat) {
  TCell* cell = CellAt(handle);
  std::uint32_t* slot = &slotRef;
  const std::uint32_t oldHandle = *slot;
  if (oldHandle != 0 && oldHandle != handle) {
    TCell* old = CellAt(oldHandle);
    // Kept so that the new cell's own format can be restored when the hook throws after takeFormat
    // has copied the old one.
    const std::uint16_t ownFormat = cell->FormatIndex();
    if (takeFormat) cell->SetFormatIndex(old->FormatIndex());
    if (const auto* formula = old->As<TFormulaCell>(); formula != nullptr && formula->SharedIndex() != -1) {
      try {
        SharedFormulaRemoved(*old);
      } catch (...) {
        cell->SetFormatIndex(ownFormat);
        throw;
      }
      // A hook that stored cells may have widened (moved) this row's block. The new cell
      // already has its position.
      slot = ExistingSlot(cell->Col(), cell->Row());
    }
    // Cleared before the old cell is freed, so Find cannot hand it out again.
    if (last_ == old) last_ = nullptr;
    DestroyCell(oldHandle);
  }
  *slot = handle;
  last_ = cell;
}

void TCellStorage::DeleteCell(std::uint16_t col, std::uint32_t row) {
  // Unlike ReplaceHandle, the hook runs here with no new cell; when it throws, the cell stays
  // stored.
  std::uint32_t* slot = ExistingSlot(col, row);
  if (slot == nullptr || *slot == 0) return;
  TCell* cell = CellAt(*slot);
  if (last_ == cell) last_ = nullptr;
  if (const auto* formula = cell->As<TFormulaCell>(); formula != nullptr && formula->SharedIndex() != -1) {
    SharedFormulaRemoved(*cell);
    slot = ExistingSlot(col, row);  // a hook that stored cells may have moved the block
  }
  DestroyCell(*slot);
  *slot = 0;
  // Removal may shrink the used area, so ScanUsedArea must walk the blocks next time.
  bounds_.exact = false;
}

TDetachedCell TCellStorage::DetachCell(std::uint16_t col, std::uint32_t row) {
  std::uint32_t* slot = ExistingSlot(col, row);
  if (slot == nullptr || *slot == 0) return {};
  // The handle travels with the pointer so PlaceCell can store it again; no shared-formula hook
  // runs, and the cell keeps its pool slot.
  TDetachedCell detached{*slot, CellAt(*slot)};
  if (last_ == detached.Cell) last_ = nullptr;
  *slot = 0;
  bounds_.exact = false;
  return detached;
}

void TCellStorage::PlaceCell(std::uint16_t col, std::uint32_t row, TDetachedCell cell) {
  if (cell.Cell == nullptr) return;
  // Checked before SlotFor, which would otherwise allocate blocks for the position.
  CheckPosition(col, row);
  std::uint32_t& slot = SlotFor(col, row);
  const std::uint16_t oldCol = cell.Cell->Col();
  const std::uint32_t oldRow = cell.Cell->Row();
  // The cell takes its new position before StoreHandle, because ReplaceHandle's lookup after the
  // hook uses the cell's own Col and Row.
  cell.Cell->MoveTo(col, row);
  try {
    StoreHandle(slot, cell.Handle, false);
  } catch (...) {
    cell.Cell->MoveTo(oldCol, oldRow);
    throw;
  }
  Extend(col, row);
}

// Resumes from cursor_, with each loop's increment resetting the finer indices to 0; the cell
// index is advanced past the returned cell, so the next call continues after it.
TCell* TCellStorage::NextCell() {
  TCursor& c = cursor_;
  for (; c.rowGroup < kRowGroupEntries; ++c.rowGroup, c.row = 0) {
    const std::uint32_t* rowGroup = root_[c.rowGroup].get();
    if (rowGroup == nullptr) continue;
    for (; c.row < kRowGroupEntries; ++c.row, c.band = 0) {
      const std::uint32_t entry = rowGroup[c.row];
      if (entry == 0) continue;
      const std::uint32_t* groups = Groups(entry);
      for (; c.band < BandCount(entry); ++c.band, c.cell = 0) {
        if (groups[c.band] == 0) continue;
        const std::uint32_t* cells = CellBlock(groups[c.band]);
        const std::uint32_t width = BlockWidth(groups[c.band]);
        for (; c.cell < width; ++c.cell) {
          if (cells[c.cell] != 0) return CellAt(cells[c.cell++]);
        }
      }
    }
  }
  return nullptr;
}

TRowCells TCellStorage::Row(std::uint32_t row) const {
  // Rows beyond kMaxRow, and rows with no entry, give an empty view.
  if (row > kMaxRow) return {};
  const std::uint32_t* rowGroup = root_[row >> 10].get();
  if (rowGroup == nullptr || rowGroup[row & 1023] == 0) return {};
  const std::uint32_t entry = rowGroup[row & 1023];
  return TRowCells(this, Groups(entry), BandCount(entry));
}

void TCellStorage::ScanUsedArea() {
  // The kept bounds are used when no cell has left since they were made; otherwise every block is
  // walked.
  if (bounds_.exact) {
    minCol_ = bounds_.minCol;
    maxCol_ = bounds_.maxCol;
    minRow_ = bounds_.minRow;
    maxRow_ = bounds_.maxRow;
    return;
  }
  // Start from the storage's own limits: starting from the version's limits
  // would report a first column of 255 for cells that all lie beyond it.
  std::int32_t minCol = kMaxColumn, maxCol = 0, minRow = kMaxRow, maxRow = 0;
  bool any = false;
  for (std::uint32_t g = 0; g < kRowGroupEntries; ++g) {
    const std::uint32_t* rowGroup = root_[g].get();
    if (rowGroup == nullptr) continue;
    for (std::uint32_t r = 0; r < kRowGroupEntries; ++r) {
      if (rowGroup[r] == 0) continue;
      const std::uint32_t entry = rowGroup[r];
      const std::uint32_t* groups = Groups(entry);
      bool rowUsed = false;
      for (std::uint32_t band = 0; band < BandCount(entry); ++band) {
        if (groups[band] == 0) continue;
        const std::uint32_t* cells = CellBlock(groups[band]);
        const std::uint32_t width = BlockWidth(groups[band]);
        for (std::uint32_t i = 0; i < width; ++i) {
          if (cells[i] == 0) continue;
          // The column is rebuilt from band and offset: band 3, offset 4 is column 100.
          const auto col = static_cast<std::int32_t>(band * kBandWidth + i);
          minCol = std::min(minCol, col);
          maxCol = std::max(maxCol, col);
          rowUsed = true;
        }
      }
      if (rowUsed) {
        const auto rowIndex = static_cast<std::int32_t>(g * kRowGroupEntries + r);
        minRow = std::min(minRow, rowIndex);
        maxRow = std::max(maxRow, rowIndex);
        any = true;
      }
    }
  }
  // An empty storage reports all four as 0 rather than the starting limits.
  if (!any) minCol = maxCol = minRow = maxRow = 0;
  minCol_ = minCol;
  maxCol_ = maxCol;
  minRow_ = minRow;
  maxRow_ = maxRow;
  // The scan result becomes exact bounds, so the next scan is a copy until a cell leaves.
  bounds_ = TBounds{minCol, maxCol, minRow, maxRow, any, true};
}

void TCellStorage::ClearCells() {
  // After the pools are cleared, the fast-path fields are reset below so that SlotFor cannot reuse
  // a freed block.
  for (auto& rowGroup : root_) rowGroup.reset();
  cells_.Clear();
  tinyGroups_.Clear();
  shortGroups_.Clear();
  midGroups_.Clear();
  fullGroups_.Clear();
  blocks8_.Clear();
  blocks16_.Clear();
  blocks24_.Clear();
  blocks32_.Clear();
  widthHint_ = {};
  blockChunks_ = {};
  arena_.Clear();
  last_ = nullptr;
  cursor_ = {};
  bounds_ = {};
  // kNoBlockRow matches no stored row, since rows stop at kMaxRow.
  blockRow_ = kNoBlockRow;
  blockWidth_ = 0;
  block_ = nullptr;
}

std::size_t TCellStorage::ReservedBytes() const {
  std::size_t rowGroups = 0;
  for (const auto& rowGroup : root_)
    if (rowGroup) ++rowGroups;
  // Each present row group counts 1024 four-byte entries.
  return sizeof(*this) + rowGroups * kRowGroupEntries * sizeof(std::uint32_t) + cells_.ReservedBytes() +
         tinyGroups_.ReservedBytes() + shortGroups_.ReservedBytes() + midGroups_.ReservedBytes() + fullGroups_.ReservedBytes() + blocks8_.ReservedBytes() + blocks16_.ReservedBytes() +
         blocks24_.ReservedBytes() + blocks32_.ReservedBytes() +
         arena_.ReservedBytes();
}

void TCellValues::SharedFormulaRemoved(TCell& cell) {
  // A storage without a list keeps the base behaviour of throwing.
  if (parent_ == nullptr) {
    TCellStorage::SharedFormulaRemoved(cell);
    return;
  }
  // With a list but no hook set, nothing runs and the cell leaves normally.
  if (parent_->SharedFormulaHook) parent_->SharedFormulaHook(*this, cell);
}

TCellValues& TCellValuesList::Add() {
  // Each storage is given its list, so the list's hook handles its shared formulas.
  items_.push_back(std::make_unique<TCellValues>(this));
  return *items_.back();
}

TCellValues& TCellValuesList::operator[](std::size_t index) const {
  // Indexes past the end throw EListError carrying the index.
  if (index >= items_.size()) throw EListError(static_cast<long long>(index));
  return *items_[index];
}

}  // namespace gridport
