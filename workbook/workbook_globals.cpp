/*
 * Defines the two error-text tables indexed by cell error code 0 to 7; they differ only at code 7,
 * where the display text lacks the "#".
 */
#include "workbook/workbook_globals.h"

namespace gridport {

const std::u16string_view CellErrorTexts[kCellErrorCount] = {
    u"[int] No error value", u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!", u"#NAME?", u"#NUM!", u"N/A"};
const std::u16string_view CellErrorNames[kCellErrorCount] = {
    u"[int] No error value", u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!", u"#NAME?", u"#NUM!", u"#N/A"};

}  // namespace gridport
