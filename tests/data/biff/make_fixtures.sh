#!/usr/bin/env bash
# Rebuilds the BIFF fixtures of this folder from independent writers.
# Needs: libreoffice-calc-nogui + python3-uno, gnumeric (ssconvert), python3-xlwt (Debian),
# and SheetJS (`npm install xlsx` in a scratch folder given as SHEETJS_DIR, default /tmp/sheetjs).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"

/usr/bin/python3 make_fixtures_xlwt.py xlwt_biff8.xls

# A CSV text saved under an .xls name: no compound file, no BOF record.
printf 'Name;Value\r\nwidget;5\r\n' > text_file_named_xls.xls

profile=$(mktemp -d)
soffice --headless --norestore "-env:UserInstallation=file://$profile" \
  --accept="socket,host=localhost,port=2083;urp;" &
soffice_pid=$!
/usr/bin/python3 make_fixtures_uno.py "$here" || { kill $soffice_pid; exit 1; }
kill $soffice_pid; wait $soffice_pid 2>/dev/null || true
rm -rf "$profile"

# Gnumeric re-writes the LibreOffice workbook as BIFF7 (a "Book" stream, the BIFF5
# layout), BIFF8, and the dual form that holds both a "Book" and a "Workbook" stream.
# (This ssconvert has no separate BIFF5 exporter.)
ssconvert -T Gnumeric_Excel:excel_biff7 lo_excel97.xls gnumeric_biff7.xls
ssconvert -T Gnumeric_Excel:excel_biff8 lo_excel97.xls gnumeric_biff8.xls
ssconvert -T Gnumeric_Excel:excel_dsf lo_excel97.xls gnumeric_dual.xls

# Array formulas whose cells hold Boolean, error, string and empty-string results, in
# first and in continuing cells of each array. Gnumeric computes them while it reads a
# small package written here, and writes each cell's result in its FORMULA record.
scratch=$(mktemp -d)
/usr/bin/python3 - "$scratch/arrays.xlsx" <<'PY'
import sys, zipfile
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rels = 'xmlns="http://schemas.openxmlformats.org/package/2006/relationships"'
rows = {r: [f'<c r="A{r}"><v>{v}</v></c>'] for r, v in zip(range(1, 5), (1, 2, 0, 3))}
for col, ref, formula in (("B", "B1:B4", "A1:A4&gt;1"), ("C", "C1:C4", "1/(A1:A4-1)"),
                          ("D", "D1:D4", "1/A1:A4"), ("E", "E1:E4", 'IF(A1:A4&gt;1,"big","")'),
                          ("F", "F1:F2", "A1:A2=1")):
    rows[1].append(f'<c r="{col}1"><f t="array" ref="{ref}">{formula}</f></c>')
sheet = (f'<worksheet {ns}><sheetData>'
         + "".join(f'<row r="{r}">{"".join(c)}</row>' for r, c in rows.items()) + '</sheetData></worksheet>')
parts = {
    "[Content_Types].xml": '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
    '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
    "_rels/.rels": f'<Relationships {rels}><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": f'<workbook {ns} xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
    '<sheets><sheet name="Arrays" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": f'<Relationships {rels}><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
    "xl/worksheets/sheet1.xml": sheet,
}
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in parts.items():
        z.writestr(name, text)
PY
ssconvert -T Gnumeric_Excel:excel_biff8 "$scratch/arrays.xlsx" gnumeric_array_results_biff8.xls
ssconvert -T Gnumeric_Excel:excel_biff7 "$scratch/arrays.xlsx" gnumeric_array_results_biff7.xls
rm -rf "$scratch"

NODE_PATH=${SHEETJS_DIR:-/tmp/sheetjs}/node_modules node make_fixtures_sheetjs.js "$here"
ls -l "$here"/*.xls
