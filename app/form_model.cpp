/*
 * Holds the main form's control state as plain fields. A change of mode resets the chosen paths
 * and relabels the form, picker requests and their answers fill the source and target fields, and
 * RunOptions turns the fields into the options of a run. Mode item 1 is the batch (folder) mode;
 * any other item is the single-file mode.
 */
#include "app/form_model.h"

#include "app/paths.h"

namespace gridport {

void TForm_Main::SelectConvertMode(int item) {
  // Choosing the current mode again returns here, so the paths already chosen are not cleared.
  if (item == RGroup_ConvertMode) return;
  RGroup_ConvertMode = item;
  RGroup_ConvertModeClick();
}

void TForm_Main::RGroup_ConvertModeClick() {
  // Every path is cleared and both buttons are disabled, so Start stays off until PrimaryChosen
  // receives a source for the new mode.
  OpenDialog_FileName.clear();
  SaveDialog_FileName.clear();
  Edit_PrimaryFile.clear();
  Edit_FinalFile.clear();
  LastSourceFolder.clear();
  LastTargetFolder.clear();
  Button_FinalFile_Enabled = false;
  Button_Start_Enabled = false;
  const bool batch = RGroup_ConvertMode == 1;
  Label_Open = batch ? "Каталог для открытия Excel файлов:" : "Excel файл:";
  Label_Save = batch ? "Каталог для сохранения CSV файлов" : "CSV файл:";
  GrBox_Select = batch ? "Выбора каталога" : "Выбор файла";
  Height = batch ? kHeightBatch : kHeightSingle;
  CheckBoxConvertOptions_Visible = batch;
  GroupBoxConvertOptions_Visible = batch;
}

TPickerRequest TForm_Main::Button_PrimaryFileClick() const {
  if (RGroup_ConvertMode == 1)
    return {TPickerRequest::pkFolder, "Выбор каталога для окрытия Excel файлов", LastSourceFolder};
  return {TPickerRequest::pkOpenFile, "", OpenDialog_FileName};
}

void TForm_Main::PrimaryChosen(const std::optional<std::string>& path) {
  if (!path || path->empty()) return;  // cancelled, or a choice without a path
  if (RGroup_ConvertMode == 1) {
    LastSourceFolder = *path;
    Edit_PrimaryFile = *path;
    // In a batch the target folder starts out as the source folder.
    Edit_FinalFile = *path;
  } else {
    OpenDialog_FileName = *path;
    Edit_PrimaryFile = *path;
    Edit_FinalFile = TargetNameFromSource(*path);
    SaveDialog_FileName = Edit_FinalFile;
  }
  Button_FinalFile_Enabled = true;
  Button_Start_Enabled = true;
}

TPickerRequest TForm_Main::Button_FinalFileClick() {
  if (RGroup_ConvertMode == 1) {
    // Each time the target folder picker opens, it starts at the source folder again; this
    // assignment is why the method is not const.
    LastTargetFolder = LastSourceFolder;
    return {TPickerRequest::pkFolder, "Выбор каталога для сохранения CSV файлов", LastTargetFolder};
  }
  return {TPickerRequest::pkSaveFile, "", SaveDialog_FileName};
}

void TForm_Main::FinalChosen(const std::optional<std::string>& path) {
  if (!path || path->empty()) return;
  if (RGroup_ConvertMode == 1) {
    LastTargetFolder = *path;
  } else {
    SaveDialog_FileName = *path;
  }
  Edit_FinalFile = *path;
}

void TForm_Main::CheckBoxConvertOptionsClick() {
  GroupBoxConvertOptions_Enabled = CheckBoxConvertOptions;
  RadioGroupConvertMode_Enabled = CheckBoxConvertOptions;
  RadioGroupActionWithFile_Enabled = CheckBoxConvertOptions;
}

TRunOptions TForm_Main::RunOptions(bool automatic) const {
  TRunOptions options;
  options.batch = RGroup_ConvertMode == 1;
  // A single file is taken from the dialog's path, and the edit text goes only into source_shown.
  options.source = options.batch ? Edit_PrimaryFile : OpenDialog_FileName;
  options.source_shown = Edit_PrimaryFile;
  options.target = Edit_FinalFile;
  // A single file asks about its sheets even with the batch options ticked.
  const bool options_in_force = options.batch && CheckBoxConvertOptions;
  if (options_in_force || automatic)
    options.sheet_mode = RadioGroupConvertMode == 0 ? smEverySheet : smFirstSheet;
  if (options_in_force || automatic)
    options.collision = RadioGroupActionWithFile == 0 ? crRename : crReplace;
  options.delete_source = ChBox_DeletePrimaryFile;
  // Combo item 1 gives UTF-8, and any other item gives Windows-1251.
  options.encoding = ComboBox_FileEncoding == 1 ? ceUtf8 : ceWindows1251;
  options.report_done = !automatic;
  return options;
}

}  // namespace gridport
