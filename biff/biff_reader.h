// The BIFF workbook reader: turns a BIFF2 to BIFF8 workbook into the model.
//
// One reader serves one read. It pulls records from a TXLSStream, dispatches
// each by its id (cell records first) and feeds the model: sheets, cells,
// shared strings, fonts, formats, names, and the record stores that keep what
// the model does not represent. Every failure ends the read with EXLSError
// "Error on reading record # n, ID Offs: POS\r<cause>".
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "workbook/byte_view.h"
#include "workbook/excel_version.h"

namespace gridport {

class TXLSWorkbook;
class TXLSStream;
class TSheet;
class TRecordStorage;

// Where the settings records of the current substream go: the workbook
// globals (Sheet == nullptr) or one sheet.
struct TRecordTarget {
  TSheet* Sheet = nullptr;
};

// Sheet substreams of at least this many bytes together (the workbook
// stream after its globals) are read on two threads, the caller's and one
// more, with the result of reading them one after another. 0 reads every
// workbook of two sheets or more that way, also on one processor;
// UINT64_MAX none. Process-wide; 4 MiB unless set.
void SetParallelSheetBytes(std::uint64_t bytes);
std::uint64_t ParallelSheetBytes();
// How many reads of this process have read their sheets on two threads.
std::uint64_t ParallelSheetReads();
// For tests: the second thread starts at the sheet substream of this index
// (0 is the first after the globals) where it may; -1, the default: where the
// bytes left halve best.
void SetParallelSplitSheet(int index);

// A sheet name from a BOUNDSHEET record with its hidden state (0 visible,
// 1 hidden, 2 very hidden).
struct TBoundSheet {
  std::u16string Name;
  std::uint8_t Hidden = 0;
};

class TBiffReader {
 public:
  explicit TBiffReader(TXLSWorkbook& workbook);
  ~TBiffReader();  // ends a parallel read that an error left running
  TBiffReader(const TBiffReader&) = delete;
  TBiffReader& operator=(const TBiffReader&) = delete;

  // Reads the workbook named by the workbook's Filename, or, when source is
  // given, the compound file that stream holds (not owned).
  void ReadBiffStream(std::istream* source = nullptr);

 private:
  struct TSharedFormula {
    std::uint16_t FirstRow = 0, LastRow = 0;
    std::uint8_t FirstCol = 0, LastCol = 0;
    std::vector<std::uint8_t> Tokens;
  };

  // Where a read ends with an error: the records handled before the failing
  // one, its id, the stream offset and the cause.
  struct TFailure {
    bool Failed = false;
    std::size_t Records = 0;
    std::uint16_t Id = 0;
    std::uint64_t Offset = 0;
    std::string Message;
  };
  struct TParallelRead;  // a read of the sheets on two threads

  // Read loop and substreams.
  void ReadRecords();
  // Handles records until the read ends, the stream ends, stopAt_ is
  // reached or a record fails (failure_).
  void RunLoop();
  void ReportProgress();
  // A parallel read of the sheets (biff_reader_parallel.cpp). For a large
  // workbook of two sheets or more (from its second BOUNDSHEET on) a second
  // thread looks for the sheet substreams from the start of the stream
  // while this reader reads the globals and on; once both have passed the
  // globals, this reader decides (at a record boundary) where the second
  // thread starts reading and reads on up to there; after its last record it
  // waits for the second thread and joins the two results.
  void StartParallelRead();
  void DecideParallelRead();
  void FinishParallelRead();
  void StopParallelThread();  // tells the second thread to give up and waits for it
  // The sheet a sheet BOF opens: a new one, or the next one made ahead.
  TSheet& OpenSheet(std::uint8_t kind);
  // A reader that starts inside the stream does not know the ARRAY record
  // pending from the substreams before its own until the other reader has
  // read them.
  void InheritPendingArray();
  void Dispatch();
  void DispatchGlobalsRecord();
  void ReadBOF();
  bool ReadEOF();  // true when the read ends here
  void SkipSubstream();  // consumes an embedded substream up to its EOF
  void SkipCustomViews();
  std::size_t ReadBody(std::uint16_t length);

  // Globals records.
  void ReadBoundSheet();
  void ReadFilePass();
  void ReadFont();
  void ReadXF();
  void ReadFormat();
  void ReadStyle();
  void ReadPalette();
  void ReadSST();
  void ReadXCT();
  void ReadWriteAccess();
  void ReadDrawingGroup();

  // Cell records.
  TSheet& CurrentSheet();
  bool HasCurrentSheet() const { return sheet_ != nullptr; }
  void CheckColumn(std::uint32_t col) const;
  void ReadBlank();
  void ReadNumber();
  void ReadRK();
  void ReadMulRK();
  void ReadMulBlank();
  void ReadBoolErr();
  void ReadLabelSST();
  void ReadLabel();
  void ReadRString();
  void DecodePlatformText(const std::uint8_t* p, std::size_t count);  // into text_
  void ReadBiff2Cell();
  void ReadFormula();
  void ReadBiff2Formula();
  void ReadBiff34Formula();
  // A cell of an array formula: whether it continues the array (rather than
  // being its first cell) and the ARRAY record's body.
  struct TArrayPart {
    std::uint8_t Continuation = 0;
    std::span<const std::uint8_t> Body;
  };
  void StoreFormulaResult(std::uint16_t col, std::uint32_t row, std::uint16_t xf,
                          const std::uint8_t* result, std::uint32_t exprSize,
                          const std::uint8_t* data, std::uint32_t dataSize);
  // array: null for a plain formula cell.
  bool ReadSpecialResult(std::uint16_t col, std::uint32_t row, std::uint16_t xf, std::uint8_t type,
                         std::uint8_t value, std::uint32_t exprSize, const std::uint8_t* data,
                         std::uint32_t dataSize, const TArrayPart* array = nullptr);
  bool ReadStringResult(std::u16string& text);  // reads a following STRING record
  void KeepTableRecord();  // a TABLE between a data-table formula and its STRING
  void ReadNextRecordInto(std::vector<std::uint8_t>& body, std::size_t& length);

  // Sheet records.
  void ReadDimensions();
  void ReadWindow2();
  void ReadPane();
  void ReadIndex();
  void ReadMergeCells();
  void ReadFeatHdr();
  void ReadDrawing();

  // The model side of the globals records and the record stores
  // (biff_reader_model.cpp): each takes the current record body.
  TRecordStorage& Store();
  void SetDefault();                   // a default record of the current store
  void Mark(std::uint16_t internalId); // a position mark in the current store
  void KeepRaw();                      // appended raw to the current store
  void KeepFutureRecord();             // the workbook's future-record store
  void AddBiff2CellFormats();
  void AddFont();
  void AddDefaultFont();
  void AddCellFormat();
  void AddNumberFormat(std::uint16_t formatId, const std::u16string& text);
  void AddStyle(std::size_t size);
  void SetPalette(std::size_t count);
  void ReadSharedStrings();
  void AddName();
  void AddSupBook();
  void AddExternName();
  void AddExternSheet();
  void AddCRN(std::uint16_t sheetIndex);
  void AddChartSheetName(const std::u16string& name);

  // The current record's body, the length_ bytes present, as a checked
  // reader: a field beyond them ends the read with a message.
  TByteReader Body() const { return TByteReader(buffer_.data(), length_, "record"); }

  std::vector<std::uint8_t> buffer_;  // the current record body
  TXLSWorkbook& workbook_;
  std::int32_t sheetIndex_ = -1;      // index in Sheets of the sheet being read
  TSheet* sheet_ = nullptr;           // that sheet
  std::unique_ptr<TXLSStream> stream_;
  std::vector<TBoundSheet> sheetNames_;
  std::int32_t boundSheet_ = -1;      // position of the current substream among the BOUNDSHEETs
  bool inSheetSubstream_ = false;     // a worksheet BOF was read and its EOF not yet
  std::uint16_t id_ = 0;              // current record header
  std::uint16_t length_ = 0;          // bytes of the current body actually present
  std::vector<TSharedFormula> sharedFormulas_;
  std::vector<std::uint8_t> pendingArray_;  // body of the last ARRAY record, empty when none
  std::uint32_t lowestVersion_ = 0;
  bool foreignWriter_ = false;
  TRecordTarget store_;
  bool storeRaw_ = false;
  bool done_ = false;                 // the read ends after the current record
  TExcelVersion version_ = xvNone;
  std::size_t fontsRead_ = 0;
  std::uint16_t codePage_ = 0;        // CODEPAGE of a BIFF2-BIFF5 file, 0 when none

  // Reusable scratch for records read inside a FORMULA and for cell texts.
  std::vector<std::uint8_t> aux_;
  std::vector<std::uint8_t> auxArray_;
  std::u16string text_;

  // The read loop's state; the members below serve a parallel read.
  std::size_t records_ = 0;           // records handled
  TFailure failure_;
  bool progress_ = false;             // OnProgress is called (by the caller's reader only)
  std::uint64_t streamSize_ = 0;
  int lastPercent_ = 0;
  std::uint64_t stopAt_ = UINT64_MAX; // the range of this reader ends at this stream offset
  std::vector<TSheet*> prepared_;     // sheets made ahead, taken by the sheet BOFs in order
  std::size_t nextPrepared_ = 0;
  bool usePrepared_ = false;
  std::unique_ptr<TParallelRead> parallel_;  // the caller's reader, from the globals' EOF to the end
  TParallelRead* share_ = nullptr;    // set while two readers read
  bool undecided_ = false;            // the second thread looks for the substreams
  std::uint64_t globalsEnd_ = 0;      // stream offset after the globals' EOF, once read
  // While two readers read, each gives the file's pages back also at this
  // offset and every so many bytes after it, not only at each EOF: the pages
  // of two sheets at once would otherwise stay beside the cells.
  std::uint64_t nextGiveBack_ = UINT64_MAX;
  bool worker_ = false;               // the reader on the second thread
  bool pendingArrayKnown_ = true;
};

}  // namespace gridport
