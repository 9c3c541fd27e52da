// ReadWorkbook end to end: one workbook with a cell of every kind, written as .xls and as
// .xlsx by the same writer (tests/data/workbook/make_load_fixtures.sh), read through both
// load paths and checked against one table of cell texts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/biff/cfb_builder.h"
#include "tests/openxml/zip_builder.h"
#include "workbook/number_text.h"
#include "workbook/workbook.h"

namespace gridport {
namespace {

std::string Fixture(const char* name) { return std::string(GRIDPORT_TEST_DATA) + "/workbook/" + name; }

class CommaSeparator {
 public:
  CommaSeparator() : saved_(DecimalSeparator()) { SetDecimalSeparator(u','); }
  ~CommaSeparator() { SetDecimalSeparator(saved_); }

 private:
  char16_t saved_;
};

struct TKindCase {
  std::uint16_t col;
  std::uint32_t row;
  TCellKind biffKind;
  TCellKind openXmlKind;
  std::u16string text;
};

// Kinds differ where the formats do: an Open XML array formula is read as a plain formula
// and its other cells as plain values, an .xlsx stores no cell text beside the number.
const std::vector<TKindCase> kEveryKind = {
    {0, 0, ckString, ckString, u"текст"},
    {1, 0, ckNumber, ckNumber, u"-1234,5"},
    {2, 0, ckBoolean, ckBoolean, u"TRUE"},
    {3, 0, ckError, ckError, u"#DIV/0!"},
    {4, 0, ckError, ckError, u"N/A"},
    {0, 1, ckNumberFormula, ckNumberFormula, u"-2469"},
    {1, 1, ckStringFormula, ckStringFormula, u"abc"},
    {2, 1, ckBooleanFormula, ckBooleanFormula, u"TRUE"},
    {3, 1, ckErrorFormula, ckErrorFormula, u"#DIV/0!"},
    {4, 1, ckNumberFormula, ckNumberFormula, u"0,3"},  // 0.30000000000000004 to 15 digits
    {0, 2, ckNumberArrayFormula, ckNumberFormula, u"1,5"},
    {0, 3, ckNumberArrayFormula, ckNumber, u"2"},
    {1, 2, ckNumber, ckNumber, u"1E20"},
    {2, 2, ckNumber, ckNumber, u"1E-5"},
    {3, 2, ckString, ckString, u"FALSE text"},
    {4, 2, ckBoolean, ckBoolean, u"FALSE"},
    {0, 4, ckBlank, ckBlank, u""},
    {1, 4, ckNone, ckNone, u""},
};

TEST(ReadWorkbook, EveryCellKindThroughBothLoadPaths) {
  CommaSeparator comma;
  struct {
    const char* file;
    bool openXml;
  } const files[] = {{"every_kind.xls", false}, {"every_kind.xlsx", true}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    TXLSWorkbook wb;
    wb.SetFilename(Fixture(f.file));
    ASSERT_NO_THROW(wb.ReadWorkbook());
    EXPECT_EQ(wb.OrigVersion(), f.openXml ? xvExcel2007 : xvExcel97);
    EXPECT_EQ(wb.Version(), wb.OrigVersion());
    EXPECT_FALSE(wb.ShowFormulas);
    ASSERT_EQ(wb.Sheets().Count(), 1u);
    TSheet& sheet = wb.Sheets()[0];
    EXPECT_EQ(sheet.Name(), u"Kinds");
    for (const TKindCase& c : kEveryKind) {
      SCOPED_TRACE("col " + std::to_string(c.col) + " row " + std::to_string(c.row));
      EXPECT_EQ(sheet.CellKind(c.col, c.row), f.openXml ? c.openXmlKind : c.biffKind);
      EXPECT_EQ(sheet.CellText(c.col, c.row), c.text);
    }
    sheet.ComputeUsedArea();
    EXPECT_EQ(sheet.FirstUsedCol(), 0);
    EXPECT_EQ(sheet.LastUsedCol(), 4);
    EXPECT_EQ(sheet.FirstUsedRow(), 0);
    EXPECT_EQ(sheet.LastUsedRow(), 4);
    // The read is over: the by-position string index is gone, and everything read is
    // permanent in the format and font tables.
    EXPECT_EQ(wb.SST().IndexCount(), 0u);
    EXPECT_EQ(wb.CellFormats().FirstDeletable(), wb.CellFormats().Count());
    EXPECT_EQ(wb.Fonts().FirstDeletable(), wb.Fonts().Count());
  }
}

// The formula decoder is not part of this program: ShowFormulas exists, starts false, and
// formula cells read as their cached results whatever it is set to.
TEST(ReadWorkbook, FormulaCellsReadAsTheirCachedResults) {
  CommaSeparator comma;
  TXLSWorkbook wb;
  EXPECT_FALSE(wb.ShowFormulas);
  wb.SetFilename(Fixture("every_kind.xls"));
  ASSERT_NO_THROW(wb.ReadWorkbook());
  for (bool show : {false, true}) {
    wb.ShowFormulas = show;
    TSheet& sheet = wb.Sheets()[0];
    EXPECT_EQ(sheet.CellText(0, 1), u"-2469") << show;
    EXPECT_EQ(sheet.CellText(1, 1), u"abc") << show;
    EXPECT_EQ(sheet.CellText(0, 2), u"1,5") << show;
  }
  wb.ClearWorkbook();
  EXPECT_TRUE(wb.ShowFormulas) << "clearing keeps the setting";
}

TEST(ReadWorkbook, ASecondReadReplacesTheFirst) {
  TXLSWorkbook wb;
  wb.SetFilename(Fixture("every_kind.xlsx"));
  ASSERT_NO_THROW(wb.ReadWorkbook());
  wb.Sheets()[0].InsertText(9, 9, u"left over", 15);
  const std::size_t strings = wb.SST().UniqueCount();
  wb.SetFilename(Fixture("every_kind.xls"));
  ASSERT_NO_THROW(wb.ReadWorkbook());
  ASSERT_EQ(wb.Sheets().Count(), 1u);
  EXPECT_EQ(wb.Sheets()[0].CellKind(9, 9), ckNone);
  EXPECT_EQ(wb.Sheets()[0].CellText(0, 0), u"текст");
  EXPECT_EQ(wb.SST().UniqueCount(), strings - 1) << "the extra string went with the first read";

  // A file that cannot be read after a good one: the model is cleared, one empty sheet stays.
  const std::string bad = ::testing::TempDir() + "gridport_load_test_bad_" + std::to_string(::getpid()) + ".xls";
  // A compound-document signature with nothing after it.
  std::ofstream(bad, std::ios::binary) << "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 cut short";
  wb.SetFilename(bad);
  EXPECT_THROW(wb.ReadWorkbook(), std::exception);
  ASSERT_EQ(wb.Sheets().Count(), 1u);
  EXPECT_EQ(wb.Sheets()[0].CellKind(0, 0), ckNone);
  EXPECT_EQ(wb.OrigVersion(), xvNone);
  std::remove(bad.c_str());
}

// The message of reading a file, after a good workbook was read into the same model; the model
// must be left empty (one sheet, no cells), as after any failed read.
std::string ReadAfterAGoodOne(const std::string& path) {
  TXLSWorkbook wb;
  wb.SetFilename(Fixture("every_kind.xls"));
  wb.ReadWorkbook();
  wb.SetFilename(path);
  std::string error = "(read)";
  try {
    wb.ReadWorkbook();
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(wb.Sheets().Count(), 1u) << path;
  EXPECT_EQ(wb.Sheets()[0].CellKind(0, 0), ckNone) << path;
  return error;
}

std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

const char* const kHtmlPage = "The file is an HTML page saved with an Excel name, not an Excel workbook";
const char* const kXmlSpreadsheet = "The file is an XML Spreadsheet 2003, which cannot be converted";
const char* const kBinaryWorkbook = "The file is an Excel binary workbook (.xlsb), which cannot be converted";
const char* const kOpenDocument = "The file is an OpenDocument spreadsheet, which cannot be converted";
const char* const kUnknownEncryption =
    "The workbook is encrypted in a way unknown to this program (EncryptionInfo version 1028.1028)";
const char* const kRightsManaged = "The workbook is protected by Information Rights Management, which cannot be converted";

// Files that web applications, accounting systems and users save under Excel names: the
// content decides, whatever the name, and the message says what the file is.
TEST(ReadWorkbook, FilesThatAreNotWhatTheirNameSays) {
  test::TZipBuilder xlsb;
  xlsb.Add("[Content_Types].xml", "<Types/>");
  xlsb.Add("_rels/.rels", "<Relationships/>");
  xlsb.Add("xl/workbook.bin", std::string("\x83\x01\x00", 3));
  test::TZipBuilder xlsb_elsewhere;  // the workbook part named by the package's relationships
  xlsb_elsewhere.Add("_rels/.rels",
                     "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                     "officeDocument/2006/relationships/officeDocument\" Target=\"book/book.bin\"/></Relationships>");
  xlsb_elsewhere.Add("book/book.bin", std::string("\x83\x01\x00", 3));
  test::TZipBuilder ods;
  ods.Add("mimetype", "application/vnd.oasis.opendocument.spreadsheet", 0);
  ods.Add("content.xml", "<office:document-content/>");
  const std::vector<std::uint8_t> encrypted =
      test::BuildCfb({{u"EncryptionInfo", std::vector<std::uint8_t>(200, 4)},
                      {u"EncryptedPackage", std::vector<std::uint8_t>(5000, 7)},
                      {u"\x06DataSpaces", {}, true}})
          .Bytes;
  const std::vector<std::uint8_t> rights_managed =
      test::BuildCfb({{u"EncryptedPackage", std::vector<std::uint8_t>(5000, 7)}, {u"\x06DataSpaces", {}, true}}).Bytes;
  const std::vector<std::uint8_t> info_only = test::BuildCfb({{u"EncryptionInfo", std::vector<std::uint8_t>(200, 4)}}).Bytes;
  const std::string xml_2003 =
      "<?xml version=\"1.0\"?>\r\n<?mso-application progid=\"Excel.Sheet\"?>\r\n<!-- exported -->\r\n"
      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n xmlns:o=\"urn:schemas-microsoft-com:"
      "office:office\"\r\n xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\r\n<Worksheet ss:Name=\"S\">"
      "<Table><Row><Cell><Data ss:Type=\"Number\">1</Data></Cell></Row></Table></Worksheet></Workbook>";
  struct {
    const char* what;
    std::string bytes;
    // The messages for the names .xls and .xlsx; one for both where the content decides.
    std::string xls, xlsx;
  } const cases[] = {
      {"HTML with a byte-order mark, blanks and a document type",
       "\xEF\xBB\xBF\r\n  <!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\n<html><body><table><tr><td>1</td>"
       "</tr></table></body></html>",
       kHtmlPage, kHtmlPage},
      {"HTML as Excel saves a web page", "<HTML xmlns:o=\"urn:schemas-microsoft-com:office:office\">\r\n<head>",
       kHtmlPage, kHtmlPage},
      {"a bare table", "\t<table border=1><tr><td>a</td></tr></table>", kHtmlPage, kHtmlPage},
      {"HTML in UTF-16", Utf16Le("<html><table></table></html>"), kHtmlPage, kHtmlPage},
      {"XHTML", "<?xml version=\"1.0\"?><!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\"/>", kHtmlPage,
       kHtmlPage},
      {"XML Spreadsheet 2003", xml_2003, kXmlSpreadsheet, kXmlSpreadsheet},
      {"XML Spreadsheet 2003 in UTF-16, prefixed root",
       Utf16Le("<?xml version=\"1.0\"?><ss:Workbook xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"/>"),
       kXmlSpreadsheet, kXmlSpreadsheet},
      {"an Excel binary workbook", xlsb.Build(), kBinaryWorkbook, kBinaryWorkbook},
      {"an Excel binary workbook under other part names", xlsb_elsewhere.Build(), kBinaryWorkbook, kBinaryWorkbook},
      {"an OpenDocument spreadsheet", ods.Build(), kOpenDocument, kOpenDocument},
      {"an encrypted Excel 2007 workbook whose EncryptionInfo is noise", std::string(encrypted.begin(), encrypted.end()),
       kUnknownEncryption, kUnknownEncryption},
      {"a workbook under rights management", std::string(rights_managed.begin(), rights_managed.end()),
       kRightsManaged, kRightsManaged},
      // Look-alikes keep the messages they had.
      {"XML with another root namespace", "<?xml version=\"1.0\"?><Workbook xmlns=\"urn:other\"/>",
       "The file is not an Excel workbook", "Cannot process this file: not a zip archive"},
      {"a tag that only starts like one", "<tables/>", "The file is not an Excel workbook",
       "Cannot process this file: not a zip archive"},
      {"plain text", "id;name\r\n1;a\r\n", "The file is not an Excel workbook",
       "Cannot process this file: not a zip archive"},
      {"a compound file with only one of the two streams", std::string(info_only.begin(), info_only.end()),
       "The file is not an Excel workbook", "The file is not an Excel workbook"},
  };
  const std::string base = ::testing::TempDir() + "gridport_not_what_the_name_says_" + std::to_string(::getpid());
  for (const auto& c : cases) {
    for (const char* ext : {".xls", ".xlsx"}) {
      const std::string path = base + ext;
      std::ofstream(path, std::ios::binary) << c.bytes;
      EXPECT_EQ(ReadAfterAGoodOne(path), std::string(ext) == ".xls" ? c.xls : c.xlsx) << c.what << " as " << ext;
      std::remove(path.c_str());
    }
  }
}

// The encrypted packages of the corpus (Agile encryption, AES-128 and SHA-1, by two other
// writers): without a password the message names the scheme; with theirs they read.
TEST(ReadWorkbook, EncryptedPackagesOfTheCorpus) {
  const std::filesystem::path files = std::filesystem::path(GRIDPORT_SHARED_DIR) / "corpus" / "files";
  if (!std::filesystem::is_directory(files)) GTEST_SKIP() << "no shared corpus at " << files;
  const struct {
    const char* name;
    const char16_t* a1;
  } cases[] = {{"erx_error03.xlsx", u"Foo"}, {"excelize_encryptSHA1.xlsx", u"SECRET"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAfterAGoodOne((files / c.name).string()),
              "File is encrypted. Password required. (Agile encryption, AES-128, SHA-1)");
    TXLSWorkbook wb;
    wb.SetFilename((files / c.name).string());
    wb.Password = u"password";
    ASSERT_NO_THROW(wb.ReadWorkbook());
    EXPECT_EQ(wb.OrigVersion(), xvExcel2007);
    EXPECT_EQ(wb.Sheets()[0].CellText(0, 0), c.a1);
  }
}

}  // namespace
}  // namespace gridport
