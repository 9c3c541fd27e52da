// The Excel engine: workbooks opened, counted and read by Excel, driven by
// member name through a late-bound automation object (TAutomation). Every
// read starts from the application object and goes down the full chain
// (WorkBooks(1).WorkSheets(n)...); between reads the engine holds nothing
// but the application object, and the used range while its size is read.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "app/engine.h"
#include "app/excel/automation.h"
#include "app/startup.h"

namespace gridport {

class TExcelEngine : public TEngine {
 public:
  // `automation` creates the application object at the start of each run;
  // it must outlive the engine.
  explicit TExcelEngine(TAutomation& automation) : automation_(automation) {}
  ~TExcelEngine() override;

  // Creates "Excel.Application", then Visible := false, DisplayAlerts := false.
  void BeginRun(TRunKind kind) override;
  // WorkBooks.Open(path): the workbook becomes WorkBooks(1).
  void OpenWorkbook(const std::string& path) override;
  // Sheets.Count.
  uint32_t SheetCount() override;
  // Significant when UsedRange.Cells.Count is 2 or more, else when the text
  // of the one used cell (UsedRange.Text) is not empty.
  bool IsSheetSignificant(uint32_t sheet) override;
  // From A1 to the used range's last cell: Rows.Count + Row - 1 rows and
  // Columns.Count + Column - 1 columns, checked against Excel's grid.
  TSheetSize ExportSize(uint32_t sheet) override;
  // WorkBooks(1).WorkSheets(n).Cells(r, c).Text: four calls per cell.
  void CellText(uint32_t sheet, uint32_t row, uint32_t col, std::u16string& text) override;
  // Batch: WorkBooks.Close. Single file: "Закрываем исходый файл", Quit,
  // DisplayAlerts := true, release (the workbook is not closed first).
  void CloseWorkbook(TRunKind kind, TRunContext& context) override;
  // Batch: "Закрываем исходый файл", DisplayAlerts := true, Quit, release.
  // Single file: releases the object if the clean-up above could not.
  void EndRun(TRunKind kind, TRunContext& context) override;

 private:
  // The objects of one chain of reads, released together when it ends.
  struct TChain {
    TAutoValue workbook, sheet, range, part, result;
  };
  TAutoObject& App();
  TAutoObject& WorkSheet(uint32_t sheet, TChain& chain);
  // The closing calls, each tried even when one before it failed; the object
  // is released in any case and the first failure raised afterwards.
  void Finish(TRunContext& context, bool quit_first);

  TAutomation& automation_;
  std::shared_ptr<TAutoObject> app_;
  TAutoValue text_;  // a cell's text; its storage is reused from cell to cell
};

// The engine FormCreate chose: Excel through `automation`, or the built-in
// reader with a workbook of its own.
std::unique_ptr<TEngine> MakeEngine(TEngineKind kind, TAutomation& automation);

}  // namespace gridport
