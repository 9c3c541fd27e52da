// Constants shared by every workbook component of the process: the address
// limits of the cell storage and the error texts. Nothing here changes while
// the process runs, so workbooks on different threads read it without locks.
// What a workbook changes (boolean texts, the limits of its version, its
// colour palette) lives in the workbook (workbook.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace gridport {

// The address limits of the cell storage itself, whatever the version.
inline constexpr std::uint16_t kMaxColumn = 16383;
inline constexpr std::uint32_t kMaxRow = 1048575;

// Cell error codes 1..7; 0 is "no error value".
inline constexpr int kCellErrorCount = 8;
// Display texts indexed by cell error code (#N/A reads "N/A").
extern const std::u16string_view CellErrorTexts[kCellErrorCount];
// Names indexed by cell error code, as files spell them (#N/A reads "#N/A").
extern const std::u16string_view CellErrorNames[kCellErrorCount];

}  // namespace gridport
