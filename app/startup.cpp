/*
 * Start-up decisions that need no window. IsAutoArgument recognises the automatic-mode switch, and
 * ExcelVersionOfCurVer reads a version number out of a CurVer text. FormCreate picks Excel when
 * its class is registered, or the built-in engine otherwise, and sets the open filter and the
 * window height. MessageDialogOK stores ShowMessage "No" when the warning dialog's box is ticked.
 */
#include "app/startup.h"

#include <cstdint>

#include "app/paths.h"

namespace gridport {

bool IsAutoArgument(std::string_view argument) {
  const std::string upper = UpperAscii(argument);
  const std::string_view text = upper;
  // "-auto" upper-cases to "-AUTO", whose characters 1 to 4 are "AUTO"; "Automatic" matches by its
  // prefix.
  return text == "AUTO" || text.substr(0, 4) == "AUTO" || (text.size() >= 5 && text.substr(1, 4) == "AUTO");
}

int ExcelVersionOfCurVer(std::string_view cur_ver) {
  // "Excel.Application.11" has 20 characters, and offsets 18 and 19 hold "11", giving 11; a
  // shorter text gives 0.
  if (cur_ver.size() < 19) return 0;
  const std::string_view digits = cur_ver.substr(18, 2);
  size_t i = 0;
  bool negative = false;
  // A sign uses up one of the two characters, so "-5" reads as -5, and "-" alone gives 0.
  if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) negative = digits[i++] == '-';
  if (i == digits.size()) return 0;
  int value = 0;
  for (; i < digits.size(); ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    value = value * 10 + (digits[i] - '0');
  }
  if (negative) value = -value;
  // Only the low 8 bits survive: -5 becomes 251.
  return static_cast<int>(static_cast<uint8_t>(value));
}

TEngineChoice FormCreate(TForm_Main& form, TClassRegistry& classes, TRegistry& registry, bool automatic) {
  TEngineChoice choice;
  if (classes.IsRegistered(kExcelProgId)) {
    choice.engine = ekExcel;
    const int version = ExcelVersionOfCurVer(classes.CurVer(kExcelProgId).value_or(""));
    // Versions 1 to 11 get the 97-2003 filter; any other version, or 0 from an unreadable CurVer,
    // keeps the form's filter.
    if (version >= 1 && version <= 11) form.OpenDialog_Filter = kFilterExcel97;
  } else {
    std::string show_message;
    try {
      // A missing value or a failed read leaves the text empty, so the warning is due.
      show_message = registry.ReadString("ShowMessage").value_or("");
    } catch (const std::exception&) {
      show_message.clear();
    }
    choice.engine = ekBuiltIn;
    // Automatic mode returns before the warning, the filter and the height are set.
    if (automatic) return choice;
    // Only the exact text "No" suppresses the warning.
    choice.show_warning = show_message != "No";
    form.OpenDialog_Filter = kFilterExcel97;
  }
  form.Height = kHeightSingle;
  return choice;
}

void MessageDialogOK(TRegistry& registry, bool dont_show_again) {
  if (!dont_show_again) return;
  try {
    registry.WriteString("ShowMessage", "No");
  } catch (const std::exception&) {
    // Not remembering the choice only means the warning comes again.
  }
}

}  // namespace gridport
