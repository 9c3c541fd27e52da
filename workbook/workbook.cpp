#include "workbook/workbook.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "text/ascii_case.h"
#include "workbook/reader_entry.h"
#include "workbook/xls_error.h"

namespace gridport {

TFormulaHandler::TFormulaHandler() {
  // Reading never rewrites shared formulas: a removed cell of one is let go.
  cellValues_.SharedFormulaHook = [](TCellValues&, TCell&) {};
}

TXLSWorkbook::TXLSWorkbook() : sst_(fonts_), sheets_(*this) {
  cellFormats_.OnFormatRemoved = [this](int index) { CellFormatRemoved(index); };
  sheets_.AddSheet(0);
  ApplyFileOptions();
  SetVersion(xvExcel97);
}

TXLSWorkbook::~TXLSWorkbook() {
  sheets_.ResetSheets();
  ReleaseTempStream();
}

void TXLSWorkbook::ApplyFormResource() {
  SetVersion(xvExcel2007);
  sheets_.ResetSheets();
  sheets_.AddSheet(0).SetName(u"Sheet1");
}

void TXLSWorkbook::SetVersion(TExcelVersion version) {
  version_ = version;
  maxRecordSize_ = version < xvExcel97 ? 2080 : 8224;
  sst_.SetMaxRecordSize(maxRecordSize_);
  columnLimit_ = version < xvExcel2007 ? 255 : kMaxColumn;
  rowLimit_ = version < xvExcel2007 ? 65535 : kMaxRow;
  formulaHandler_.SetVersion(version);
}

// Cells and row entries name formats by index: the ones after a removed
// format move down with it. Only the formatting setters and cell deletion remove formats, so
// this pass over every sheet's rows is off the reading path.
void TXLSWorkbook::CellFormatRemoved(int index) {
  TCellValuesList& storages = formulaHandler_.CellValues();
  for (std::size_t i = 0; i < storages.Count(); ++i) {
    const TCellValues& cells = storages[i];
    for (std::uint32_t row = 0; row <= kMaxRow; ++row) {
      cells.Row(row).ForEachCell(0, kMaxColumn, [index](TCell& cell) {
        if (cell.FormatIndex() > index) cell.SetFormatIndex(static_cast<std::uint16_t>(cell.FormatIndex() - 1));
      });
    }
  }
  for (std::size_t i = 0; i < sheets_.Count(); ++i)
    for (TRowInfo& info : sheets_[i].Layout().Rows)
      if (info.FormatIndex > index) --info.FormatIndex;
  if (defaultFormat_ > index) --defaultFormat_;
}

std::size_t TXLSWorkbook::CellFormatCount() const { return static_cast<std::size_t>(cellFormats_.Count()); }

namespace {

// The extension of a path: from the last '.' after the last '/', lower-cased
// (ASCII letters only: the names that matter are ASCII).
std::string LowerExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot);
  LowerAsciiInPlace(ext);
  return ext;
}

enum class TFileKind { Unknown, ZipArchive, CompoundFile, HtmlPage, XmlSpreadsheet2003 };

// How much of a file's start the sniffing looks at: the prolog of an XML Spreadsheet 2003 and
// the declarations of its root element fit in it.
constexpr std::size_t kSniffedBytes = 8192;

// The head of a text file as ASCII for the sniffing: a UTF-8 byte-order mark is dropped; after
// a UTF-16 one, each unit is one character (those beyond ASCII become "?").
std::string TextHead(const unsigned char* head, std::size_t size) {
  std::string text;
  if (size >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
    const bool little = head[0] == 0xFF;
    for (std::size_t i = 2; i + 1 < size; i += 2) {
      const unsigned unit = little ? head[i] | head[i + 1] << 8 : head[i] << 8 | head[i + 1];
      text += unit < 0x80 ? static_cast<char>(unit) : '?';
    }
    return text;
  }
  const std::size_t bom = size >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF ? 3 : 0;
  return std::string(reinterpret_cast<const char*>(head) + bom, size - bom);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view SkipBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// Whether text starts with the tag-name prefix (ASCII, any case) and the name ends there.
bool StartsWithTag(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return text.size() == prefix.size() || IsBlank(text[prefix.size()]) || text[prefix.size()] == '>' ||
         text[prefix.size()] == '/';
}

// What a file that is neither a zip archive nor a compound file holds, as far as it matters:
// web applications and accounting systems save HTML tables and XML Spreadsheet 2003 documents
// under Excel names, which neither reader can read.
TFileKind SniffTextKind(std::string_view head) {
  head = SkipBlanks(head);
  if (StartsWithTag(head, "<html") || StartsWithTag(head, "<table")) return TFileKind::HtmlPage;
  if (StartsWithTag(head, "<!doctype") && StartsWithTag(SkipBlanks(head.substr(9)), "html"))
    return TFileKind::HtmlPage;
  if (head.substr(0, 5) != "<?xml") return TFileKind::Unknown;
  // The root element after the prolog's declarations, comments and document type.
  for (;;) {
    head = SkipBlanks(head);
    std::string_view close;
    if (head.substr(0, 2) == "<?") {
      close = "?>";
    } else if (head.substr(0, 4) == "<!--") {
      close = "-->";
    } else if (head.substr(0, 2) == "<!") {
      close = ">";
    } else {
      break;
    }
    const std::size_t end = head.find(close, 2);
    if (end == std::string_view::npos) return TFileKind::Unknown;
    head.remove_prefix(end + close.size());
  }
  if (head.empty() || head.front() != '<') return TFileKind::Unknown;
  const std::string_view tag = head.substr(0, head.find('>'));
  std::size_t name_end = 1;
  while (name_end < tag.size() && !IsBlank(tag[name_end]) && tag[name_end] != '/') ++name_end;
  std::string_view name = tag.substr(1, name_end - 1);
  if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
  if (name == "Workbook" && tag.find("\"urn:schemas-microsoft-com:office:spreadsheet\"") != std::string_view::npos)
    return TFileKind::XmlSpreadsheet2003;
  if (StartsWithTag(name, "html")) return TFileKind::HtmlPage;  // XHTML
  return TFileKind::Unknown;
}

// What the first bytes say the file is: a zip archive starts with a local-file header, a
// compound file with its fixed signature; a text file may be an HTML page or an XML
// Spreadsheet 2003. Anything else (a short file, plain BIFF2-4, a file that cannot be opened)
// is Unknown and left to the extension.
TFileKind SniffFileKind(std::istream& file) {
  static constexpr unsigned char kZip[] = {'P', 'K', 0x03, 0x04};
  static constexpr unsigned char kCompound[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  unsigned char head[kSniffedBytes] = {};
  file.read(reinterpret_cast<char*>(head), sizeof head);
  const auto got = static_cast<std::size_t>(file.gcount());
  file.clear();
  file.seekg(0);
  if (got >= 4 && std::memcmp(head, kZip, sizeof kZip) == 0) return TFileKind::ZipArchive;
  if (got >= 8 && std::memcmp(head, kCompound, sizeof kCompound) == 0) return TFileKind::CompoundFile;
  return SniffTextKind(TextHead(head, got));
}

}  // namespace

void TXLSWorkbook::ReadWorkbook() {
  // The content decides before the name does: templates (.xltx), packages saved under .xls and
  // files without extension are common, and either reader fails on the other's files.
  std::ifstream file(filename_, std::ios::binary);
  const int open_error = errno;
  TFileKind kind = file ? SniffFileKind(file) : TFileKind::Unknown;
  if (kind == TFileKind::HtmlPage || kind == TFileKind::XmlSpreadsheet2003) {
    // Nothing of the workbook read before stays, as after any failed read.
    ClearWorkbook();
    throw EXLSError(kind == TFileKind::HtmlPage
                        ? "The file is an HTML page saved with an Excel name, not an Excel workbook"
                        : "The file is an XML Spreadsheet 2003, which cannot be converted");
  }
  if (kind == TFileKind::Unknown) {
    const std::string ext = LowerExtension(filename_);
    if (ext == ".xlsx" || ext == ".xlsm" || ext == ".zip") kind = TFileKind::ZipArchive;
  }
  if (kind == TFileKind::ZipArchive) {
    if (!file) throw EXLSError("Cannot open file \"" + filename_ + "\". " + std::strerror(open_error));
    file.close();
    LoadFromOpenXml(nullptr);
    SetVersion(xvExcel2007);
  } else if (kind == TFileKind::CompoundFile && IsEncryptedPackageFile(filename_)) {
    // Excel 2007 and later encrypt the whole package into a compound file.
    file.close();
    LoadFromEncryptedPackage();
    SetVersion(xvExcel2007);
  } else {
    file.close();
    LoadFromBiff(nullptr);
  }
  origVersion_ = version_;
}

void TXLSWorkbook::Unlock(const std::string& scheme,
                          const std::function<bool(std::u16string_view password)>& verify) {
  // Excel's fixed password for workbooks encrypted only to guard them against
  // changes; Excel opens them without asking.
  if (verify(u"VelvetSweatshop")) return;
  const std::string named = " (" + scheme + ")";
  if (!OnPassword) {
    if (Password.empty()) throw EXLSError("File is encrypted. Password required." + named);
    if (verify(Password)) return;
    throw EXLSError("Invalid password" + named);
  }
  constexpr int kAttempts = 3;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::u16string password = Password;
    OnPassword(*this, password);
    if (password.empty()) throw EXLSError("Password is missing.");
    if (verify(password)) return;
  }
  throw EXLSError("Invalid password" + named);
}

void TXLSWorkbook::ClearWorkbook() {
  formulaHandler_.ClearNames();
  globalRecords_.Reset();
  futureRecords_.Clear();
  ClearSharedStrings();
  sheets_.ResetToDefault();
  cellFormats_.Clear();
  cellFormats_.Prime();
  defaultFormat_ = 15;  // the primed list's default cell format
  styleFormats_.Clear();
  cellStyles_.Clear();
  CalcId = 0;
  Ex12Colors.clear();
  Ex12Dxfs.clear();
  Ex12TableStyles.clear();
  savedTags_.Clear();
  packageRelations_.Clear();
  fonts_.Clear();
  fonts_.AddDefaultFonts();
  ReleaseTempStream();
  RecomendReadOnly = false;
  date1904_ = false;
  origVersion_ = xvNone;
}

void TXLSWorkbook::EnsureOneSheet() {
  if (sheets_.Count() == 0) {
    ClearWorkbook();
    sheets_.ResetToDefault();
  }
}

void TXLSWorkbook::LoadFromBiff(std::istream* stream) {
  ClearWorkbook();
  sheets_.ResetSheets();
  // The lists receive exactly what the file defines.
  fonts_.Clear();
  cellFormats_.Clear();
  cellFormats_.NumberFormats().AddDefaults();
  styleFormats_.Clear();
  RunLoad([&] { RunBiffReader(*this, stream); });
}

void TXLSWorkbook::LoadFromOpenXml(std::istream* stream) {
  PrepareOpenXml();
  RunLoad([&] { RunOpenXmlReader(*this, stream); });
}

void TXLSWorkbook::LoadFromEncryptedPackage() {
  PrepareOpenXml();
  RunLoad([&] { RunEncryptedPackageReader(*this); });
}

void TXLSWorkbook::PrepareOpenXml() {
  ClearWorkbook();
  fonts_.Clear();
  cellFormats_.Clear();
  cellFormats_.AddDefaultFormats();
  styleFormats_.Clear();
  // The package copy and its temporary file served a writer of packages, which this system
  // does not have: a read leaves nothing behind in the temporary folder.
  ReleaseTempStream();
}

void TXLSWorkbook::RunLoad(const std::function<void()>& runReader) {
  try {
    runReader();
  } catch (...) {
    EnsureOneSheet();  // a failed read still leaves a usable workbook
    throw;
  }
  formulaHandler_.SetFolder(filename_.substr(0, filename_.find_last_of('/') + 1));
  EnsureOneSheet();
  FinishLoad();
}

void TXLSWorkbook::FinishLoad() {
  cellFormats_.FinishLoad();
  fonts_.FinishLoad();
  defaultFormat_ = CellFormatCount() < 16 ? 0 : 15;
  ApplyFileOptions();
  for (std::size_t i = 0; i < sheets_.Count(); ++i) AfterLoad(sheets_[i]);
}

void TXLSWorkbook::AfterLoad(TSheet& sheet) {
  sst_.DropIndex();
  if (version_ > xvExcel97) return;
  // Straight from the stored DIMENSIONS body, not through the setters, so
  // the record stays as the reader stored it.
  const TRecordStorageSheet& r = sheet.Records();
  sheet.firstUsedRow_ = static_cast<std::int32_t>(r.DimFirstRow());
  sheet.lastUsedRow_ = r.DimLastRowPlus1() > 0 ? static_cast<std::int32_t>(r.DimLastRowPlus1() - 1) : 0;
  sheet.firstUsedCol_ = r.DimFirstCol();
  sheet.lastUsedCol_ = r.DimLastColPlus1() > 0 ? r.DimLastColPlus1() - 1 : 0;
}

void TXLSWorkbook::ApplyFileOptions() {
  if (sheets_.Count() == 0) return;
  const TRecordStorageSheet& r = sheets_[0].Records();
  switch (r.CalcMode()) {
    case 0: OptionsDialog.CalcMode = cmManual; break;
    case 1: OptionsDialog.CalcMode = cmAutomatic; break;
    case 0xFFFF: OptionsDialog.CalcMode = cmAutoExTables; break;
    default: break;
  }
  OptionsDialog.SetCalcCount(r.CalcCount());
  OptionsDialog.Delta = r.Delta();
  OptionsDialog.R1C1Mode = r.RefMode() == 0;
  OptionsDialog.Iteration = r.Iteration() == 1;
  OptionsDialog.SaveRecalc = r.SaveRecalc() == 1;
}

void TXLSWorkbook::CreateTempStream() {
  if (TempFileMode == tfmInMemory) {
    tempStream_ = std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    return;
  }
  const auto ticks = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  const std::string name = ((error ? std::filesystem::path("/tmp") : folder) / ("XLS" + std::to_string(ticks) + ".tmp")).string();
  auto file = std::make_unique<std::fstream>(name, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
  if (!*file) throw EXLSError("Cannot create file \"" + name + "\". " + std::strerror(errno));
  tempStream_ = std::move(file);
  tempFileName_ = name;
}

// The temporary file is removed with its stream: it was created by this
// workbook and holds nothing anyone else reads.
void TXLSWorkbook::ReleaseTempStream() {
  tempStream_.reset();
  if (!tempFileName_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(tempFileName_, ignored);
    tempFileName_.clear();
  }
}

}  // namespace gridport
