/*
 * Reads the Options section of the folder's settings file and checks its keys in a fixed order,
 * copying each choice into the form's controls. It returns at the first missing or invalid value
 * with a one-line reason. The password and cell-value choices have no control, so they travel back
 * on the outcome instead. RunAutomaticMode applies the settings, copies those two values into the
 * run options built from the form, and runs the conversion. Any exception from the run becomes a
 * stopped outcome.
 */
#include "app/auto_mode.h"

#include <exception>
#include <fstream>

#include "app/conversion_run.h"
#include "app/ini_file.h"
#include "app/paths.h"

namespace gridport {

namespace {

constexpr const char* kSection = "Options";

// A stopped outcome keeps completed false, so callers test completed, not whether reason is empty.
TAutoOutcome Stop(std::string reason) {
  TAutoOutcome stopped;
  stopped.reason = std::move(reason);
  return stopped;
}

std::string Missing(const char* key) { return std::string(kAutoSettingsName) + ": " + key + " is not set"; }

// For example, "in" becomes "in/" and an empty folder becomes "/"; a folder already ending in '/'
// is returned unchanged.
std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// For example, "out/" becomes "out", while "/" alone is kept so the root folder is not turned into
// an empty path.
std::string WithoutTrailingSlash(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

TAutoOutcome ApplyAutoSettings(TForm_Main& form, const std::string& folder) {
  const std::string here = WithTrailingSlash(folder);  // D
  const std::string settings_path = here + kAutoSettingsName;
  if (!FileExists(settings_path)) return Stop(std::string(kAutoSettingsName) + " not found in " + folder);
  const std::optional<TIniFile> ini = TIniFile::Load(settings_path);
  if (!ini) return Stop("cannot read " + settings_path);
  const auto read = [&](const char* key) { return ini->ReadString(kSection, key); };

  // This is set before any key is checked, so a stopped outcome still leaves the box ticked, along
  // with every control assigned before the failing key.
  form.SetConvertOptions(true);

  // Values are compared upper-cased, so "single" matches SINGLE. A value naming neither mode
  // leaves the mode as the form had it; only an absent or empty key stops.
  const std::string mode = UpperAscii(read("ConversionMode"));
  if (mode.empty()) return Stop(Missing("ConversionMode"));
  if (mode == "SINGLE") form.SelectConvertMode(0);
  if (mode == "PACKAGE") form.SelectConvertMode(1);

  const std::string sheets = UpperAscii(read("ConversionSheet"));
  if (sheets.empty()) return Stop(Missing("ConversionSheet"));
  if (sheets == "FIRST") form.RadioGroupConvertMode = 1;
  if (sheets == "EVERY") form.RadioGroupConvertMode = 0;

  const std::string action = UpperAscii(read("ActionFile"));
  if (action.empty()) return Stop(Missing("ActionFile"));
  if (action == "RENAME") form.RadioGroupActionWithFile = 0;
  if (action == "REPLACE") form.RadioGroupActionWithFile = 1;

  // Only YES, in any case, ticks the box; an absent key or any other value clears it.
  form.ChBox_DeletePrimaryFile = UpperAscii(read("DeletePrimaryFile")) == "YES";

  // completed is set here but this outcome is returned only on the success paths below. Each later
  // Stop builds a fresh outcome, so the password and cell_values gathered here are dropped on
  // failure.
  TAutoOutcome done;
  done.completed = true;
  const std::string values_value = read("CellValues");
  const std::string values = UpperAscii(values_value);
  // An absent key and RAW both keep the default cvRaw. The error message quotes the value as
  // written, not upper-cased.
  if (values == "DISPLAYED")
    done.cell_values = cvDisplayed;
  else if (!values.empty() && values != "RAW")
    return Stop(std::string(kAutoSettingsName) + ": CellValues \"" + values_value + "\" is neither RAW nor DISPLAYED");

  const std::string encoding_value = read("Encoding");
  const std::string encoding = UpperAscii(encoding_value);
  // An absent Encoding selects index 0, the same as WIN-1251.
  if (encoding.empty() || encoding == "WIN-1251")
    form.ComboBox_FileEncoding = 0;
  else if (encoding == "UTF-8")
    form.ComboBox_FileEncoding = 1;
  else
    return Stop(std::string(kAutoSettingsName) + ": Encoding \"" + encoding_value + "\" is neither WIN-1251 nor UTF-8");

  std::string& password = done.password;
  if (const std::string password_file = read("PasswordFile"); !password_file.empty()) {
    // A path starting with '/' is used as is; any other is relative to the settings folder, e.g.
    // "pw.txt" with folder "/data" becomes "/data/pw.txt".
    const std::string path = password_file[0] == '/' ? password_file : here + password_file;
    std::ifstream file(path, std::ios::binary);
    if (!file) return Stop(std::string(kAutoSettingsName) + ": PasswordFile \"" + password_file + "\" cannot be read");
    std::getline(file, password);
    // Drops the CR that a file with CR LF line ends leaves after getline, so it does not become
    // part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty())
      return Stop(std::string(kAutoSettingsName) + ": the first line of PasswordFile \"" + password_file + "\" is empty");
  }

  // With RGroup_ConvertMode at 1, source and target are folders and no file key is read. An absent
  // PrimaryCatalog means the settings folder, and an absent FinalCatalog reuses the source. Either
  // one falls back to the settings folder when it is not an existing directory.
  if (form.RGroup_ConvertMode == 1) {
    const std::string primary = read("PrimaryCatalog");
    const std::string source = primary.empty() ? here : WithoutTrailingSlash(primary);
    form.Edit_PrimaryFile = DirectoryExists(source) ? source : here;
    const std::string final_value = read("FinalCatalog");
    const std::string target = final_value.empty() ? source : WithoutTrailingSlash(final_value);
    form.Edit_FinalFile = DirectoryExists(target) ? target : here;
    return done;
  }

  // Only a name is read from PrimaryFyle; it is looked up in PrimaryCatalog when set, otherwise in
  // the settings folder. Unlike the folder branch, the workbook must exist.
  const std::string name = read("PrimaryFyle");
  if (name.empty()) return Stop(Missing("PrimaryFyle"));
  const std::string primary = read("PrimaryCatalog");
  const std::string source_folder = primary.empty() ? here : WithTrailingSlash(primary);
  const std::string source = source_folder + name;
  if (!FileExists(source)) return Stop("source workbook not found: " + source);
  form.Edit_PrimaryFile = source;
  form.OpenDialog_FileName = source;

  const std::string final_file = read("FinalFile");
  std::string target_name;
  // For example, FinalFile "out.CSV" is kept as written, "out" becomes "out.csv", and a name
  // shorter than three characters always gets ".csv". Without FinalFile, the name is derived from
  // the workbook's.
  if (final_file.empty())
    target_name = TargetNameFromSource(name);
  else if (final_file.size() >= 3 && UpperAscii(final_file.substr(final_file.size() - 3)) == "CSV")
    target_name = final_file;
  else
    target_name = final_file + ".csv";
  const std::string final_folder = read("FinalCatalog");
  // Without FinalCatalog, the CSV goes into the workbook's folder.
  const std::string target_folder = final_folder.empty() ? source_folder : WithTrailingSlash(final_folder);
  form.Edit_FinalFile = target_folder + target_name;
  form.SaveDialog_FileName = form.Edit_FinalFile;
  return done;
}

TAutoOutcome RunAutomaticMode(TForm_Main& form, THost& host, TEngine& engine, const std::string& folder) {
  TAutoOutcome outcome = ApplyAutoSettings(form, folder);
  if (!outcome.completed) return outcome;
  // The password and cell-value choice reach the run only through these two assignments made after
  // RunOptions.
  TRunContext context{form.RunOptions(true), host, engine};
  context.options.password = outcome.password;
  context.options.cell_values = outcome.cell_values;
  // On success, the outcome from ApplyAutoSettings is returned unchanged with completed true; any
  // thrown value, standard or not, becomes a stopped outcome.
  try {
    RunConversion(context);
  } catch (const std::exception& error) {
    return Stop(error.what());
  } catch (...) {
    return Stop("the conversion failed");
  }
  return outcome;
}

}  // namespace gridport
