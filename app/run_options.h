// What a conversion run is told to do: a plain value that the window's form
// model, the automatic mode and the command line each fill, so that the run and
// the export read no widget and may run on any thread.
#pragma once

#include <cstdint>
#include <string>

namespace gridport {

enum TCsvEncoding { ceWindows1251 = 0, ceUtf8 = 1 };

// How the sheet-mode question of a workbook with two or more significant
// sheets is settled: asked of the host, or decided beforehand.
enum TSheetMode { smAsk, smEverySheet, smFirstSheet };

// How an existing target file is settled: the replace question, or decided
// beforehand (a renamed file gets the first free "(i)" suffix; crFail ends the
// workbook's conversion with an error, for the command line's scripts).
enum TCollisionRule { crAsk, crRename, crReplace, crFail };

// How fields are written. The window and AUTO write ";" and no quotes; the
// command line quotes by default so that every file reads back as its cells.
struct TCsvLayout {
  char separator = ';';
  // Fields holding the separator, a double quote, CR or LF are enclosed in
  // double quotes, their quotes doubled.
  bool quote_minimal = false;
  // A text cell beginning with =, +, -, @, a tab or a CR gets a leading "'",
  // so that a spreadsheet opening the file does not run it as a formula.
  bool escape_formulas = false;
};

// What a number cell's field holds: its raw value (the general format, as the
// window and AUTO write by default), or its text as Excel displays it through
// the cell's number format (dates, percentages, amounts).
enum TNumberValues { cvRaw, cvDisplayed };

struct TRunOptions {
  bool batch = false;
  // Single file: the workbook opened (and deleted when asked); batch: the folder.
  std::string source;
  // Single file: the text after "Открытие файла " (the source edit's text).
  std::string source_shown;
  // Single file: the CSV file; batch: the folder the CSV files go to.
  std::string target;
  TSheetMode sheet_mode = smAsk;
  TCollisionRule collision = crAsk;
  bool delete_source = false;
  TCsvEncoding encoding = ceWindows1251;
  // Every CSV file appears whole or not at all: written beside its target and
  // renamed at the end, whatever the encoding. Off, a Windows-1251 file grows
  // in place and keeps what was written before a failure, as the window and
  // the automatic mode have always done.
  bool whole_files = false;
  // The UTF-8 preamble (EF BB BF) at the start of each UTF-8 file.
  bool utf8_preamble = true;
  TCsvLayout layout;
  // Single file: the CSV goes to standard output as it is written (the target
  // is only its name in messages); nothing is renamed or replaced.
  bool to_standard_output = false;
  // Single file: one sheet chosen beforehand, whether significant or not, by
  // 1-based number or, when the number is 0 and the name is not empty, by name
  // (letter case aside). Neither: the significant sheets as sheet_mode says.
  uint32_t sheet_number = 0;
  std::string sheet_name;
  // Single file: the largest CSV a sheet may give, in bytes; 0 for no limit.
  // Checked for every sheet to be exported before the first is written.
  uint64_t max_output = 0;
  TNumberValues cell_values = cvRaw;
  // "Готово!" at the end of the run; the automatic mode shows nothing.
  bool report_done = true;
  // The password of encrypted workbooks (UTF-8); empty for none. Excel's
  // default password is tried first in any case.
  std::string password;
};

}  // namespace gridport
