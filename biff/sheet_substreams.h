// Where the sheet substreams of a BIFF5/BIFF8 workbook begin, found by a pass
// over record headers alone, so that the substreams can be read apart (on two
// threads) with exactly the result of reading them one after another.
//
// The pass follows the read loop of TBiffReader record by record: the n-th
// worksheet BOF outside a sheet substream opens the n-th sheet (the BOUNDSHEET
// offsets are not used: writers get them wrong); a BOF inside a sheet is an
// embedded substream skipped to its own EOF; a chart sheet's substream is
// skipped whole; custom views are skipped to their end; the read ends at the
// EOF of the substream of the last BOUNDSHEET entry. It starts with the
// globals, whose BOUNDSHEET entries it counts, so that it can run while the
// globals are read. Headers and BOF bodies are never encrypted, so the pass
// needs no key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "biff/compound_file.h"

namespace gridport {

struct TSheetPart {
  std::uint64_t Start = 0;      // stream offset of the sheet's BOF header
  std::uint64_t Bytes = 0;      // up to the next part's start (or the end of the read)
  std::int32_t BoundSheet = 0;  // the BOUNDSHEET entry the sheet takes
  std::uint8_t Kind = 0;        // 0 worksheet, 1 module sheet, 2 macro sheet
  // The part holds LABEL or RSTRING cells, whose texts go into the shared
  // string table as they are read.
  bool AddsStrings = false;
};

struct TSheetParts {
  std::vector<TSheetPart> Parts;
  // False when the pass cannot tell the substreams apart as the read would
  // (a sheet before the globals end), or when a record after the globals
  // changes what every sheet sees (shared strings, formats, names, code page,
  // encryption, the sheet list): such a workbook is read one substream after
  // another.
  bool Separable = true;
  // Where the globals end (after their EOF) and how many BOUNDSHEET entries
  // they hold, as the pass saw them: a read that finds otherwise must not
  // use the parts.
  std::uint64_t GlobalsEnd = 0;
  std::size_t BoundSheets = 0;
};

// cursor stands at the start of the workbook stream. When stop becomes true
// the pass gives up (Separable false).
TSheetParts FindSheetParts(TCompoundStream cursor, const std::atomic<bool>* stop = nullptr);

}  // namespace gridport
