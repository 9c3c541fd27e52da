// Prints, one JSON line each, the number cells of a workbook whose number
// format is not General, with the text SheetJS formats for them. Used by
// display_crosscheck.py; needs the "xlsx" module (NODE_PATH).
const XLSX = require("xlsx");
const file = process.argv[2];
let book;
try {
  book = XLSX.readFile(file, { cellNF: true, cellDates: false });
} catch (error) {
  console.log(JSON.stringify({ error: String(error) }));
  process.exit(0);
}
book.SheetNames.forEach((name, index) => {
  const sheet = book.Sheets[name];
  if (!sheet || !sheet["!ref"]) return;
  for (const address of Object.keys(sheet)) {
    if (address[0] === "!") continue;
    const cell = sheet[address];
    if (!cell || cell.t !== "n") continue;
    const format = cell.z === undefined ? "General" : String(cell.z);
    if (format === "General") continue;
    const at = XLSX.utils.decode_cell(address);
    let text;
    try {
      text = XLSX.utils.format_cell(cell);
    } catch (error) {
      text = null;
    }
    console.log(JSON.stringify({ sheet: name, number: index + 1, row: at.r, col: at.c, value: cell.v, format, text }));
  }
});
