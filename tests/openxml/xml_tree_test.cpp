// The element tree: ids, values, typed accessors, freeing, iteration and serialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "openxml/xml_digits.h"
#include "openxml/xml_excel_reader.h"
#include "workbook/xls_error.h"

namespace gridport {
namespace {

// Exposes protected members of the reader and sends each tag event to a replaceable callback, so a
// test can look at every element as it begins or ends. The value `ended` returns decides whether
// the ended element is freed. Returning true frees it, as the freeing test below shows.
class TTestReader : public TExcelXMLReader {
 public:
  using TExcelXMLReader::CellRefOf;
  using TExcelXMLReader::FloatOf;
  using TExcelXMLReader::SetAllTagEvents;
  using TExcelXMLReader::SetTagEvents;
  // By default nothing is done when an element begins.
  std::function<void(TExXMLTag&)> begun = [](TExXMLTag&) {};
  // By default every element is kept, so each parent still holds all its children when it ends.
  std::function<bool(TExXMLTag&)> ended = [](TExXMLTag&) { return false; };
  // Every part is named "test.xml", which is why the error messages below contain "Doc=test.xml".
  void Parse(const std::string& xml) { ParsePart("test.xml", xml.data(), xml.size()); }

 protected:
  void TagBegun(int) override { begun(*CurrentElement()); }
  bool TagEnded(int) override { return ended(*CurrentElement()); }
};

// Returns the message of an EXLSError thrown by `f`, or "(no error)" when `f` returns normally.
// Other exception types pass through.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(XMLTree, IdsForKnownAndPrefixedNames) {
  TTestReader r;
  std::string seen;
  // Ends arrive innermost first, so the root element x:worksheet comes last in `seen`.
  r.ended = [&](TExXMLTag& t) {
    seen += std::string(t.Name()) + "=" + std::to_string(t.Id()) + " ";
    return false;
  };
  // A prefixed tag takes the id of its local name (x:row is row). Name lookup is case-sensitive:
  // "relationship" is unknown and gets 999.
  r.Parse("<x:worksheet><x:row/><c/><Relationship/><relationship/><sheetData/></x:worksheet>");
  EXPECT_EQ(seen, "x:row=" + std::to_string(xtRow) + " c=9 Relationship=" +
                      std::to_string(xtRelationship) + " relationship=999 sheetData=" +
                      std::to_string(xtSheetData) + " x:worksheet=" + std::to_string(xtWorksheet) + " ");
  EXPECT_EQ(XMLAttrIdOf("r:id"), xaRId);
  EXPECT_EQ(XMLAttrIdOf("id"), xaId);
  // "Id" and "id" are different attributes with different ids.
  EXPECT_EQ(XMLAttrIdOf("Id"), xaRelId);
  EXPECT_EQ(XMLAttrIdOf("x:id"), -1);  // attribute names stay literal
  EXPECT_EQ(XMLAttrIdOf("zoomScaleSheetLayoutView"), 198);
  EXPECT_EQ(XMLTagIdOf("xf"), 161);
  // Every name in both tables maps back to its own index, so neither table has a name that
  // repeats.
  for (int i = 0; i < XMLTagCount; ++i) EXPECT_EQ(XMLTagIdOf(XMLTagNames[i]), i);
  for (int i = 0; i < XMLAttrCount; ++i) EXPECT_EQ(XMLAttrIdOf(XMLAttrNames[i]), i);
}

TEST(XMLTree, TypedAccessors) {
  TTestReader r;
  bool checked = false;
  // The checks run at the end of c, when all its values and children are in the tree.
  r.ended = [&](TExXMLTag& t) {
    if (t.Id() != xtC) return false;
    EXPECT_TRUE(t.Bool(xaHidden, false));
    EXPECT_FALSE(t.Bool(xaCollapsed, true));  // "true" is not "1"
    EXPECT_TRUE(t.Bool(xaLocked, true));      // absent: default
    EXPECT_EQ(t.Int(xaS, 7), 12);
    EXPECT_EQ(t.Int(xaT, 7), 0);   // present, not a number
    EXPECT_EQ(t.Int(xaMin, 7), 7);  // absent
    EXPECT_DOUBLE_EQ(t.Float(xaHt, 1), 15.75);
    EXPECT_DOUBLE_EQ(t.Float(xaWidth, 2.5), 2.5);
    EXPECT_EQ(t.String(xaT), "x1");
    EXPECT_EQ(t.DecodedString(xaName), u"a&b");
    EXPECT_EQ(t.Enumerated(xaHorizontal, 9, {"general", "left", "center"}), 2);
    EXPECT_EQ(t.Enumerated(xaVertical, 9, {"top"}), 9);
    // "FF1F-497D" reads as 0xFF1F497D: the dash does not stop the hex reading.
    EXPECT_EQ(t.Hex(xaRgb), 0xFF1F497Du);
    // "AB12": the column is A=1, B=2, 1*26+2 = 28, and counting from zero gives 27. The row is
    // 12-1 = 11.
    TXMLCellRef ref = t.CellRef(xaR);
    EXPECT_EQ(ref.Col, 27);
    EXPECT_EQ(ref.Row, 11);
    TXMLAreaRef area = t.AreaRef(xaRef);
    EXPECT_EQ(area.First.Col, 0);
    EXPECT_EQ(area.Last.Col, 2);
    EXPECT_EQ(area.Last.Row, 2);
    // A single-cell sqref "D10" gives an area whose first and last cells are the same, with row 9.
    TXMLAreaRef single = t.AreaRef(xaSqref);
    EXPECT_EQ(single.First.Col, single.Last.Col);
    EXPECT_EQ(single.Last.Row, 9);
    EXPECT_EQ(ErrorOf([&] { t.RequiredString(xaMax); }), "Required value missing: max");
    EXPECT_EQ(ErrorOf([&] { t.HasValue(199); }), "XML value id out of range");
    EXPECT_EQ(t.Child(xtV)->TextFloat(), 2.5);
    EXPECT_EQ(t.Child(xtF), nullptr);
    EXPECT_EQ(t.ChildValue(xtV, xaT), nullptr);
    // The first si has no t. The value is found on the second si, so the search does not stop at
    // the first child with the id.
    EXPECT_EQ(t.RequiredChildValue(xtSi, xaT).Raw, "inline");
    EXPECT_EQ(ErrorOf([&] { t.RequiredChildValue(xtV, xaVal); }), "Tag value v:val missing");
    // b is present without val, so it is true. i is absent. u with val="1" is true and strike with
    // val="0" is false.
    EXPECT_TRUE(t.ChildFlag(xtB));
    EXPECT_FALSE(t.ChildFlag(xtI));
    EXPECT_TRUE(t.ChildFlag(xtU));
    EXPECT_FALSE(t.ChildFlag(xtStrike));
    checked = true;
    return false;
  };
  r.Parse(
      "<c hidden=\"1\" collapsed=\"true\" s=\"12\" t=\"x1\" ht=\"15.75\" name=\"a&amp;b\" "
      "horizontal=\"center\" vertical=\"middle\" rgb=\"FF1F-497D\" r=\"AB12\" ref=\"A1:C3\" sqref=\"D10\">"
      "<v>2.5</v><si/><si t=\"inline\"/><b/><u val=\"1\"/><strike val=\"0\"/></c>");
  // Fails if c never ended, which would mean none of the checks above ran.
  EXPECT_TRUE(checked);
}

TEST(XMLTree, CellReferences) {
  struct {
    const char* ref;
    int col, row;
  } const cases[] = {{"A1", 0, 0}, {"Z9", 25, 8}, {"AA27", 26, 26}, {"XFD1048576", 16383, 1048575}};
  for (const auto& c : cases) {
    TXMLCellRef ref = ParseXMLCellRef(c.ref);
    EXPECT_EQ(ref.Col, c.col) << c.ref;
    EXPECT_EQ(ref.Row, c.row) << c.ref;
  }
  // "B" has no trailing digits, so the message quotes an empty row.
  EXPECT_EQ(ErrorOf([] { ParseXMLCellRef("B"); }), "'' is not a valid integer value");
  // Eleven digits are rejected, and the message quotes them whole.
  EXPECT_EQ(ErrorOf([] { ParseXMLCellRef("A99999999999"); }),
            "'99999999999' is not a valid integer value");
}

// How a reference reads, written plainly: the trailing digits are the row (1 to 10 of them, at
// most 2147483647), the capitals right before them the column; bytes before those are ignored.
bool PlainCellRef(std::string_view ref, TXMLCellRef& out) {
  // Walks back over the trailing digits. `digits` ends at the index of the first one.
  std::size_t digits = ref.size();
  while (digits > 0 && ref[digits - 1] >= '0' && ref[digits - 1] <= '9') --digits;
  // No digits at all, or more than ten, is not a reference.
  if (digits == ref.size() || ref.size() - digits > 10) return false;
  long long row = 0;
  for (std::size_t i = digits; i < ref.size(); ++i) row = row * 10 + (ref[i] - '0');
  // Ten digits can still go past the int32 range, for example 9999999999, so the size is checked
  // after parsing.
  if (row > 2147483647) return false;
  std::size_t letters = digits;
  while (letters > 0 && ref[letters - 1] >= 'A' && ref[letters - 1] <= 'Z') --letters;
  long long col = 0;
  // The clamp keeps a long run of letters from overflowing `col`.
  for (std::size_t i = letters; i < digits; ++i) col = std::min(col * 26 + (ref[i] - 'A' + 1), 2147483647LL);
  // With no letters the column is 0-1 = -1. A row of "0" gives -1 in the same way.
  out = {static_cast<std::int32_t>(col - 1), static_cast<std::int32_t>(row - 1)};
  return true;
}

// Random references, well-formed and not, each parsed from a heap block of exactly its size
// (AddressSanitizer reports a read past it), against the plain reading.
TEST(XMLTree, CellReferencesMatchPlainReading) {
  // A fixed seed makes every run test the same 200000 references.
  std::mt19937_64 random(1048576);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const char junk[] = {'@', '[', 'a', 'z', '$', ':', ' ', '/', '\0', '\xC1', '0', 'A', 'Z'};
  for (int n = 0; n < 200000; ++n) {
    std::string ref;
    // One time in eight the column has 0 to 5 letters; otherwise it has 1 to 3.
    const std::size_t letters = pick(8) == 0 ? pick(6) : 1 + pick(3);
    for (std::size_t i = 0; i < letters; ++i) ref += static_cast<char>('A' + pick(26));
    // Up to 12 digits, so some references go past the ten-digit limit.
    const std::size_t digits = pick(8) == 0 ? pick(13) : 1 + pick(7);
    for (std::size_t i = 0; i < digits; ++i) ref += static_cast<char>('0' + pick(10));
    // One time in five a byte is inserted anywhere. The bytes include NUL, a non-ASCII byte, lower
    // case letters and spaces.
    if (pick(5) == 0) ref.insert(pick(ref.size() + 1), 1, junk[pick(sizeof junk)]);
    // The exact copy lets AddressSanitizer catch a byte-loop read past the reference's end.
    std::unique_ptr<char[]> exact(new char[ref.size()]);
    std::memcpy(exact.get(), ref.data(), ref.size());
    TXMLCellRef expected;
    // The word-wise reading gets digits after the reference that would continue its row.
    const std::string followed = ref + std::string(kXMLWordReadSize, '7');
    // The word read sees real bytes past the view, and they are all '7's. A reader that took them
    // as more of the row would give a different result.
    const std::string_view word_ref = std::string_view(followed).substr(0, ref.size());
    if (PlainCellRef(ref, expected)) {
      // Both readers must give the plain reading's column and row.
      for (const TXMLCellRef got : {ParseXMLCellRef({exact.get(), ref.size()}), ParseXMLCellRefWord(word_ref)}) {
        ASSERT_EQ(got.Col, expected.Col) << ref;
        ASSERT_EQ(got.Row, expected.Row) << ref;
      }
    } else {
      // The message names the trailing digits.
      std::size_t digits_at = ref.size();
      while (digits_at > 0 && ref[digits_at - 1] >= '0' && ref[digits_at - 1] <= '9') --digits_at;
      // The expected message quotes only the trailing digits, however the rest of the reference
      // went wrong.
      const std::string message = "'" + ref.substr(digits_at) + "' is not a valid integer value";
      ASSERT_EQ(ErrorOf([&] { ParseXMLCellRef({exact.get(), ref.size()}); }), message) << ref;
      ASSERT_EQ(ErrorOf([&] { ParseXMLCellRefWord(word_ref); }), message) << ref;
    }
  }
}

// Only the callbacks asked for come; an end not reported keeps the siblings.
TEST(XMLTree, TagEventsLimitTheCallbacks) {
  TTestReader r;
  std::string seen;
  r.begun = [&](TExXMLTag& t) { seen += "+" + std::string(t.Name()) + " "; };
  r.ended = [&](TExXMLTag& t) {
    seen += "-" + std::string(t.Name());
    if (t.Id() == xtC) seen += t.Child(xtV) != nullptr ? "(v)" : "()";
    // The cells were freed at their ends, so x is its row's first child by the time it ends. That
    // is what puts "(x)" in the trace.
    if (t.Id() == xtUnknown) seen += "(" + std::string(t.Parent()->FirstChild()->Name()) + ")";
    seen += " ";
    // Returning true frees each c at its end.
    return t.Id() == xtC;
  };
  // Start with every callback off, then turn on only the ones this test expects.
  r.SetAllTagEvents(TExcelXMLReader::teNone);
  r.SetTagEvents(xtRow, TExcelXMLReader::teBegun);
  r.SetTagEvents(xtC, TExcelXMLReader::teEnded);
  r.SetTagEvents(xtUnknown, TExcelXMLReader::teBoth);  // never a TagBegun
  r.Parse("<sheetData><row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"s\"><v>2</v></c>"
          "<x/></row></sheetData>");
  EXPECT_EQ(seen, "+row -c(v) -c(v) -x(x) ");
}

// The word-wise reads of references and numbers give what the byte loops give, and are taken
// only where the part holds the bytes they read: each part lies in a heap block of exactly its
// size (AddressSanitizer reports a read past it), and the parts end right after a cell's
// reference and right after a value. A value the general scan copies (the stray "/") is read
// from the copy.
TEST(XMLTree, WordReadsOfCellsStayInThePart) {
  std::string body = "<row>";
  const char* const values[] = {"1", "-0", "12345678", "123456789", "2.5", "-0.125", "1234567.12345678",
                                "1e3", ".5", "7.", "x", "99999999.5", "0.000000001", "3"};
  const char* const refs[] = {"A1", "XFD1048576", "Z9", "AB12", "AAA1234567", "B12345678", "A7", "C3"};
  std::size_t i = 0;
  // The references cycle through the eight entries, including ones that are too long or out of
  // range.
  for (const char* v : values) body += "<c r=\"" + std::string(refs[i++ % 8]) + "\"><v>" + v + "</v></c>";
  // The stray "/" sends this tag to the general scan, so its value is read from a copy.
  body += "<c r=\"D4\" / s=\"1\"><v>4.25</v></c>";
  TTestReader r;
  int refs_read = 0, values_read = 0;
  r.begun = [&](TExXMLTag& t) {
    if (t.Id() == xtC) {
      const std::string_view ref = t.RequiredString(xaR);
      const std::string loop_error = ErrorOf([&] { ParseXMLCellRef(ref); });
      if (loop_error == "(no error)") {
        const TXMLCellRef word = r.CellRefOf(ref), loop = ParseXMLCellRef(ref);
        EXPECT_EQ(word.Col, loop.Col) << ref;
        EXPECT_EQ(word.Row, loop.Row) << ref;
      } else {
        EXPECT_EQ(ErrorOf([&] { r.CellRefOf(ref); }), loop_error) << ref;
      }
      ++refs_read;
    } else if (t.Id() == xtV) {
      double word = -1, loop = -1;
      // The word read must agree with the byte loop on success and on the value.
      EXPECT_EQ(r.FloatOf(t.RawText(), word), ParseXMLFloat(t.RawText(), loop)) << t.RawText();
      // The bytes are compared rather than the numbers, so -0 and 0 count as different.
      EXPECT_EQ(std::memcmp(&word, &loop, 8), 0) << t.RawText();
      ++values_read;
    }
  };
  // The first part ends right after a cell's reference. The second ends inside a value's text.
  for (const std::string& xml : {body + "<c r=\"AB12\">", body + "<c r=\"E5\"><v>-1234567.5"}) {
    std::unique_ptr<char[]> exact(new char[xml.size()]);
    std::memcpy(exact.get(), xml.data(), xml.size());
    r.ParsePart("test.xml", exact.get(), xml.size());
  }
  // Each part has 14 value cells, the D4 cell and one last cell, which makes 16.
  EXPECT_EQ(refs_read, 2 * 16);
  // Each part has 15 complete values. The second part's cut value "-1234567.5" is read once more.
  EXPECT_EQ(values_read, 2 * 15 + 1);
}

TEST(XMLTree, Messages) {
  TTestReader r;
  // The message names the value, the part and the tag.
  EXPECT_EQ(ErrorOf([&] { r.Parse("<c r=\"A1\" s=\"1\" r=\"B2\"/>"); }),
            "Duplicate tag value: r; Doc=test.xml; Tag=c");
  // One end tag too many takes the depth below zero.
  EXPECT_EQ(ErrorOf([&] { r.Parse("<a></a></a>"); }), "XML level < 0");
  // After a failed part the next one starts again at the root.
  r.Parse("<sst/>");
  // The root is current again, so the failed part left no open elements behind.
  EXPECT_EQ(r.CurrentElement(), &r.Root());
  r.ended = [](TExXMLTag& t) {
    if (t.Id() != xtNumFmts) return false;
    // Iterating numFmts for numFmt children fails when a child with another id comes up.
    t.IterateChildren(xtNumFmt);
    while (t.NextChild() != nullptr) {
    }
    return false;
  };
  EXPECT_EQ(ErrorOf([&] { r.Parse("<numFmts><numFmt/><font/></numFmts>"); }),
            "Unexpected tag " + std::to_string(xtFont) + ", font");
}

// Element zz is unknown, so it has no TagBegun. Only row and c appear, and neither holds r.
TEST(XMLTree, UnknownElementDropsItsValues) {
  TTestReader r;
  std::string seen;
  r.begun = [&](TExXMLTag& t) { seen += std::string(t.Name()) + (t.HasValue(xaR) ? "+r " : " "); };
  r.Parse("<row><zz r=\"5\"/><c/></row>");
  EXPECT_EQ(seen, "row c ");
}

TEST(XMLTree, IterationFreesChildrenAndSiblingFreeingBoundsTheArena) {
  TTestReader r;
  int rows = 0;
  std::string cells;
  r.ended = [&](TExXMLTag& t) {
    // Cells are freed at their ends, so a row ends with no children.
    if (t.Id() == xtC) return true;
    if (t.Id() == xtRow) {
      ++rows;
      EXPECT_FALSE(t.HasChildren());  // the cells were freed at their ends
      // Each earlier row was freed, so this row is sheetData's first child.
      EXPECT_EQ(t.Parent()->FirstChild(), &t);  // earlier rows were freed
      return true;
    }
    if (t.Id() == xtSheetData) {
      EXPECT_EQ(t.FirstChild(), nullptr);
      return false;
    }
    if (t.Id() == xtFonts) {
      // An id of -1 iterates children of any id. The iteration frees each child it passes, which
      // is why the list is empty afterwards.
      t.IterateChildren(-1);
      while (TExXMLTag* f = t.NextChild()) cells += std::string(f->Name()) + " ";
      EXPECT_EQ(t.FirstChild(), nullptr);
      EXPECT_EQ(t.NextChild(), nullptr);
    }
    return false;
  };
  std::string xml = "<worksheet><fonts><font/><zz/><b/></fonts><sheetData>";
  // 20000 rows: freeing each row keeps the arena from growing with the row count.
  for (int i = 0; i < 20000; ++i) xml += "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c></row>";
  xml += "</sheetData></worksheet>";
  r.Parse(xml);
  EXPECT_EQ(rows, 20000);
  EXPECT_EQ(cells, "font zz b ");
}

TEST(XMLTree, Serialisation) {
  TTestReader r;
  std::string out;
  r.ended = [&](TExXMLTag& t) {
    if (t.Id() == xtSheetViews) out = t.Serialise();
    return false;
  };
  r.Parse(
      "<sheetViews><sheetView workbookViewId=\"0\" tabSelected=\"1\"><selection activeCell=\"B2\" "
      "sqref=\"B2\"/><zz q=\"1\">t</zz></sheetView><pane/></sheetViews>");
  // The attributes come out in a different order from the input. The unknown zz keeps its text but
  // loses q. Each closed child is followed by "\r".
  EXPECT_EQ(out,
            "<sheetViews>"
            "<sheetView tabSelected=\"1\" workbookViewId=\"0\" >"
            "<selection activeCell=\"B2\" sqref=\"B2\" />\r"
            "<zz>t</zz>\r"
            "</sheetView>\r"
            "<pane/>\r"
            "</sheetViews>\r");
  EXPECT_EQ(TExXMLTag::Marker(xtSheetData), "<sheetData />");
  // SaveMarker appends one saved tag holding the marker's text.
  TXLSSavedTags saved;
  SaveMarker(saved, xtCols);
  ASSERT_EQ(saved.Count(), 1u);
  EXPECT_EQ(saved[0].TagId, xtCols);
  EXPECT_EQ(saved[0].Text, "<cols />");
}

// Deep nesting neither overflows the stack when serialised nor grows without bound.
TEST(XMLTree, DeepNesting) {
  TTestReader r;
  std::size_t size = 0;
  r.ended = [&](TExXMLTag& t) {
    if (t.Id() == xtExtLst) size = t.Serialise().size();
    return false;
  };
  std::string xml = "<extLst>";
  for (int i = 0; i < 200000; ++i) xml += "<a>";
  // Only one end tag, so just the innermost a closes and extLst never ends.
  r.Parse(xml + "</extLst>");
  EXPECT_EQ(size, 0u);  // the end tag closed the innermost element, extLst never ended
  for (int i = 0; i < 200000; ++i) xml += "</a>";
  r.Parse(xml + "</extLst>");
  // Innermost "<a/>\r" is 5 bytes. Each of the other 199999 a's adds "<a>" and "</a>\r", 8 bytes.
  // extLst's own tags add 8+10 = 18.
  EXPECT_EQ(size, 18 + 199999 * 8 + 5u);
}

// The tree of a part with markup-compatibility blocks and ignorable elements, as the top-level
// elements' serialisation (line ends dropped), read by the direct scan and by the general rules.
std::string MarkupTree(const std::string& xml, bool direct) {
  TTestReader r;
  r.SetDirectScan(direct);
  std::string out;
  r.ended = [&](TExXMLTag& t) {
    // Only elements whose parent is the root are written, so the output is the whole tree once.
    if (t.Parent() == &r.Root()) {
      for (char c : t.Serialise())
        if (c != '\r') out += c;
    }
    return false;
  };
  // An error is appended after whatever was written before it.
  try {
    r.Parse(xml);
  } catch (const EXLSError& e) {
    out += std::string("error ") + e.what();
  }
  return out;
}

TEST(XMLTree, MarkupCompatibilityKeepsWhatTheOriginalFormatHolds) {
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  const std::string x14ac = "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\"";
  struct {
    const char* what;
    std::string xml;
    std::string tree;
  } const cases[] = {
      {"a block stands for its Fallback's children, in place",
       "<fonts " + mc + "><font val=\"0\"/><mc:AlternateContent><mc:Choice Requires=\"x14ac\">"
       "<font val=\"choice\"/></mc:Choice><mc:Fallback><font val=\"1\"/><font val=\"2\">t</font>"
       "</mc:Fallback></mc:AlternateContent><font val=\"3\"/></fonts>",
       "<fonts><font val=\"0\" /><font val=\"1\" /><font val=\"2\" >t</font><font val=\"3\" /></fonts>"},
      {"without a Fallback a block stands for nothing; the prefix declared on the block itself",
       "<workbook><fileVersion/><mc:AlternateContent " + mc + "><mc:Choice Requires=\"x15\"><x15ac:absPath "
       "url=\"C:\\\"/></mc:Choice></mc:AlternateContent><sheets/></workbook>",
       "<workbook><fileVersion/><sheets/></workbook>"},
      {"any prefix bound to the namespace; empty blocks and Fallbacks",
       "<a xmlns:compat=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><compat:AlternateContent/>"
       "<compat:AlternateContent><compat:Fallback/></compat:AlternateContent><b/></a>",
       "<a><b/></a>"},
      {"the first Fallback only; a Choice after it, and other children, dropped",
       "<a " + mc + "><mc:AlternateContent><mc:Fallback><b/></mc:Fallback><mc:Fallback><c/></mc:Fallback>"
       "<mc:Choice Requires=\"x\"><d/></mc:Choice><e/></mc:AlternateContent></a>",
       "<a><b/></a>"},
      {"blocks inside a Fallback, cells inside a block",
       "<sheetData " + mc + "><mc:AlternateContent><mc:Choice Requires=\"x\"><row r=\"1\"><c r=\"A1\"><v>9</v>"
       "</c></row></mc:Choice><mc:Fallback><row r=\"1\"><mc:AlternateContent><mc:Fallback><c r=\"A1\" s=\"2\">"
       "<v>1</v></c></mc:Fallback></mc:AlternateContent><c r=\"B1\"><v>2</v></c></row></mc:Fallback>"
       "</mc:AlternateContent></sheetData>",
       "<sheetData><row r=\"1\" ><c r=\"A1\" s=\"2\" ><v>1</v></c><c r=\"B1\" ><v>2</v></c></row></sheetData>"},
      {"a Choice or Fallback outside a block, and other elements of the namespace, are dropped",
       "<a " + mc + "><mc:Choice><b/></mc:Choice><mc:Fallback><c/></mc:Fallback><mc:Other/><d/></a>",
       "<a><d/></a>"},
      {"elements of an ignorable namespace are dropped with their content, wherever they stand",
       "<fonts " + mc + " " + x14ac + " mc:Ignorable=\"x14ac\"><font val=\"0\"><x14ac:b/></font>"
       "<x14ac:font val=\"x\"><font val=\"inner\"/></x14ac:font><font val=\"1\"/></fonts>",
       "<fonts><font val=\"0\" /><font val=\"1\" /></fonts>"},
      {"the list may come before the declaration; undeclared listed prefixes are ignorable too",
       "<a mc:Ignorable=\"x14ac  x16r2\" " + mc + "><x16r2:b/><x14ac:c/><d/></a>",
       "<a><d/></a>"},
      {"a namespace not listed is kept (its local name read as ever); an understood one is never ignored",
       "<a " + mc + " xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
       "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" mc:Ignorable=\"x\">"
       "<x:b/><x14:c/></a>",
       "<a><x:b/><x14:c/></a>"},
      {"an Ignorable list under a prefix that is not the namespace's counts for nothing",
       "<a " + mc + " " + x14ac + " other:Ignorable=\"x14ac\"><x14ac:b/></a>",
       "<a><x14ac:b/></a>"},
      {"without the namespace declared, the elements are ordinary ones",
       "<a mc:Ignorable=\"x\"><mc:AlternateContent><mc:Choice/></mc:AlternateContent><x:b/></a>",
       "<a><mc:AlternateContent><mc:Choice/></mc:AlternateContent><x:b/></a>"},
      {"a declaration holds for the part it is in only",
       "<a><mc:AlternateContent/></a>",
       "<a><mc:AlternateContent/></a>"},
      {"ends still pair with starts by depth, and too many ends still fail",
       "<a " + mc + "><mc:AlternateContent><mc:Fallback></x></y></a></a>",
       "<a/>error XML level < 0"},
  };
  // Both ways of parsing must give the same tree for every case.
  for (const auto& c : cases) {
    EXPECT_EQ(MarkupTree(c.xml, true), c.tree) << c.what;
    EXPECT_EQ(MarkupTree(c.xml, false), c.tree) << c.what << " (general rules)";
  }
  // The part before the last one declared the namespace: in this part the block is ordinary.
  TTestReader r;
  // Parsed first. It declares the namespace, and the declaration must not carry over into the next
  // part.
  r.Parse("<a " + mc + "/>");
  std::string out;
  r.ended = [&](TExXMLTag& t) {
    if (t.Parent() == &r.Root()) out = t.Serialise();
    return false;
  };
  r.Parse("<a><mc:AlternateContent/></a>");
  EXPECT_EQ(out, "<a><mc:AlternateContent/>\r</a>\r");
}

// Blocks nested in one another's Fallbacks are taken up to a bound and dropped beyond it, so
// that a crafted part cannot grow the reader's block stack without limit.
TEST(XMLTree, MarkupCompatibilityNestingIsBounded) {
  const std::string mc = "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"";
  // At the bound, one past it, and far past it.
  for (std::size_t levels : {TXMLMarkupCompat::kMaxBlockNesting, TXMLMarkupCompat::kMaxBlockNesting + 1,
                             std::size_t{100000}}) {
    std::string xml = "<a " + mc + ">";
    for (std::size_t i = 0; i < levels; ++i) xml += "<mc:AlternateContent><mc:Fallback>";
    xml += "<b/>";
    for (std::size_t i = 0; i < levels; ++i) xml += "</mc:Fallback></mc:AlternateContent>";
    xml += "<c/></a>";
    // Within the bound the inner b is kept. Beyond it the whole nest is dropped, b included, while
    // c after it remains.
    const std::string expected = levels <= TXMLMarkupCompat::kMaxBlockNesting ? "<a><b/><c/></a>" : "<a><c/></a>";
    EXPECT_EQ(MarkupTree(xml, true), expected) << levels;
    EXPECT_EQ(MarkupTree(xml, false), expected) << levels;
  }
}

}  // namespace
}  // namespace gridport
