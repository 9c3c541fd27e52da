#include "biff/sheet_substreams.h"

#include <algorithm>
#include <cstring>

#include "biff/biff_record_ids.h"
#include "workbook/byte_view.h"

namespace gridport {

using namespace biff;

namespace {

bool IsBOF(std::uint16_t id) { return id == kBof || id == kBof2 || id == kBof3 || id == kBof4; }

// Records whose handlers change what every later sheet sees, or that only
// the globals hold. After the globals they come only from damaged or unusual
// files, which are then read one substream after another.
bool ChangesWorkbook(std::uint16_t id) {
  switch (id) {
    case kBoundSheet: case kSST: case kFilePass: case kCodePage: case kDateMode:
    case kFont: case kFont34: case kXF: case kXF3: case kXF4: case kFormat: case kStyle: case kPalette:
    case kXCT: case kName: case kName2: case kSupBook: case kExternName: case kExternName2: case kExternSheet:
    case kBookExt: case kXFCrc: case kXFExt: case kCompat12: case kTableStyles:
    case kStyleExt: case kTheme: case kMtrSettings: case kCompressPictures: case kForceFullCalc:
      return true;
    default:
      return false;
  }
}

// The record headers of the stream, one after another: straight from the
// file's bytes when the stream lies in one run of them (the usual case, and
// the pass is then a walk over memory), else through the stream's pieces.
class TPass {
 public:
  explicit TPass(TCompoundStream cursor)
      : cursor_(std::move(cursor)), bytes_(cursor_.ContiguousBytes()), size_(cursor_.Size()),
        position_(cursor_.Position()) {}

  std::uint64_t Position() const { return position_; }
  bool Next() {
    if (bytes_ != nullptr && size_ - position_ >= 4) {
      // Each header's place depends on the one before: fetching ahead keeps
      // the walk from waiting on memory at every step.
      __builtin_prefetch(bytes_ + position_ + 4096);
      id_ = GetU16(bytes_ + position_);
      length_ = GetU16(bytes_ + position_ + 2);
      position_ += 4;
      return true;
    }
    std::uint8_t header[4];
    if (Read(header, 4) < 4) return false;
    id_ = GetU16(header);
    length_ = GetU16(header + 2);
    return true;
  }
  std::uint16_t Id() const { return id_; }
  void SkipBody() { position_ += std::min<std::uint64_t>(length_, size_ - position_); }
  // The substream type of the BOF whose header was just read; 0 when the
  // body is too short to hold it. Moves past the body.
  std::uint16_t BofType() {
    const std::uint64_t body = position_;
    std::uint8_t head[4];
    const std::size_t got = Read(head, length_ < 4 ? length_ : 4);
    position_ = body;
    SkipBody();
    return got >= 4 ? GetU16(head + 2) : 0;
  }
  // TBiffReader::SkipSubstream: up to the EOF of the substream whose BOF was
  // just read, counting the BOFs of those nested in it.
  void SkipSubstream() {
    std::size_t depth = 1;
    while (depth > 0 && Next()) {
      SkipBody();
      if (IsBOF(id_)) ++depth;
      else if (id_ == kEOF) --depth;
    }
  }
  // Custom views: up to and including USERSVIEWEND.
  void SkipCustomViews() {
    while (Next()) {
      SkipBody();
      if (id_ == kUsersViewEnd) return;
    }
  }

 private:
  std::size_t Read(std::uint8_t* out, std::size_t count) {
    const std::size_t got = static_cast<std::size_t>(std::min<std::uint64_t>(count, size_ - position_));
    if (bytes_ != nullptr) {
      std::memcpy(out, bytes_ + position_, got);
    } else {
      cursor_.Seek(static_cast<std::int64_t>(position_), 0);
      cursor_.Read(out, got);
    }
    position_ += got;
    return got;
  }

  TCompoundStream cursor_;
  const std::uint8_t* bytes_;
  std::uint64_t size_;
  std::uint64_t position_;
  std::uint16_t id_ = 0;
  std::size_t length_ = 0;
};

}  // namespace

TSheetParts FindSheetParts(TCompoundStream cursor, const std::atomic<bool>* stop) {
  TSheetParts result;
  TPass pass(std::move(cursor));
  // The workbook globals: a BOF of their type first, then records up to the
  // first EOF, among them the BOUNDSHEET entries; any other BOF before that
  // EOF opens a sheet or chart before the globals end, which a parallel read
  // does not take on.
  if (!pass.Next() || !IsBOF(pass.Id()) || pass.BofType() != kBofGlobals) {
    result.Separable = false;
    return result;
  }
  std::size_t boundSheets = 0;
  bool inGlobals = true;
  std::int32_t boundSheet = -1;
  bool inSheet = false;
  // The read ends at the EOF of the last BOUNDSHEET entry's substream.
  auto lastSubstream = [&] {
    return boundSheets == 0 || boundSheet >= static_cast<std::int32_t>(boundSheets) - 1;
  };
  std::uint64_t end = 0;
  for (std::uint32_t records = 1;; ++records) {
    if (stop != nullptr && records % 65536 == 0 && stop->load(std::memory_order_relaxed)) {
      result.Separable = false;
      return result;
    }
    const std::uint64_t at = pass.Position();
    end = at;
    if (!pass.Next()) break;
    const std::uint16_t id = pass.Id();
    // The read fails here ("Bad record in file"); what follows is never read.
    if (id & 0x8000u) break;
    if (IsBOF(id)) {
      const std::uint16_t type = pass.BofType();
      end = pass.Position();
      if (inGlobals && type != kBofWorkspace) {
        result.Separable = false;
        return result;
      }
      if (type == kBofWorksheet || type == kBofModule || type == kBofMacro) {
        if (inSheet) {
          pass.SkipSubstream();
          continue;
        }
        ++boundSheet;
        inSheet = true;
        TSheetPart part;
        part.Start = at;
        part.BoundSheet = boundSheet;
        part.Kind = type == kBofWorksheet ? 0 : type == kBofModule ? 1 : 2;
        result.Parts.push_back(part);
      } else if (type == kBofChart) {
        pass.SkipSubstream();
        end = pass.Position();
        if (inSheet) continue;
        ++boundSheet;
        if (lastSubstream()) break;
      } else if (type == kBofGlobals) {
        result.Separable = false;
        return result;
      } else if (type == kBofWorkspace) {
        break;  // the read fails here
      }
      continue;
    }
    pass.SkipBody();
    end = pass.Position();
    if (id == kEOF) {
      inSheet = false;
      if (inGlobals) {
        inGlobals = false;
        result.GlobalsEnd = end;
        result.BoundSheets = boundSheets;
      }
      if (lastSubstream()) break;
    } else if (id == kUsersViewBegin) {
      pass.SkipCustomViews();
      end = pass.Position();
    } else if (inGlobals) {
      if (id == kBoundSheet) ++boundSheets;
    } else if (ChangesWorkbook(id)) {
      result.Separable = false;
      return result;
    } else if ((id == kLabel || id == kRString || id == kLabel2) && !result.Parts.empty()) {
      result.Parts.back().AddsStrings = true;
    }
  }
  if (inGlobals) result.Separable = false;
  for (std::size_t i = 0; i < result.Parts.size(); ++i) {
    const std::uint64_t next = i + 1 < result.Parts.size() ? result.Parts[i + 1].Start : end;
    result.Parts[i].Bytes = next > result.Parts[i].Start ? next - result.Parts[i].Start : 0;
  }
  return result;
}

}  // namespace gridport
