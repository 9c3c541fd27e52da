#!/usr/bin/python3
"""Compares `gridport convert --values displayed` with the texts SheetJS
formats (its default en-US rules), cell by cell, over the workbooks given.

  scripts/display_crosscheck.py GRIDPORT SHEETJS_MODULES WORKBOOK...

SHEETJS_MODULES is a node_modules folder holding the "xlsx" package (install
it with npm outside the repository; it is a reference, not a dependency).
Without node or the module the script says so and exits 0. Only number cells
with a format other than General are compared; gridport runs under
LC_ALL=C.UTF-8. Prints the agreement and every difference, tab-separated:
file, sheet, cell, value, format, SheetJS text, gridport text."""
import csv
import io
import json
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def column_name(col):
    name = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        name = chr(65 + rest) + name
    return name


def reference_cells(modules, workbook):
    env = dict(os.environ, NODE_PATH=modules)
    out = subprocess.run(["node", os.path.join(HERE, "display_crosscheck.js"), workbook], env=env,
                         capture_output=True, text=True, timeout=300)
    cells = []
    for line in out.stdout.splitlines():
        item = json.loads(line)
        if "error" in item:
            return None
        cells.append(item)
    return cells


def gridport_sheet(gridport, workbook, sheet, number):
    env = dict(os.environ, LC_ALL="C.UTF-8")
    # A name of digits would read as a sheet number: such sheets go by their number.
    chosen = str(number) if sheet.isdigit() else sheet
    out = subprocess.run([gridport, "convert", "--values", "displayed", "--no-bom", "--sheet", chosen, "-o", "-",
                          workbook], env=env, capture_output=True, timeout=300)
    if out.returncode != 0:
        return None
    text = out.stdout.decode("utf-8", "replace")
    return list(csv.reader(io.StringIO(text, newline=""), delimiter=";"))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    gridport, modules, workbooks = sys.argv[1], sys.argv[2], sys.argv[3:]
    if shutil.which("node") is None or not os.path.isdir(os.path.join(modules, "xlsx")):
        print("skipped: node or the xlsx module is missing")
        return 0
    files = agreeing_files = cells = agreeing = trimmed = 0
    differences = []
    for workbook in workbooks:
        reference = reference_cells(modules, workbook)
        if not reference:
            continue
        files += 1
        grids = {}
        file_agrees = True
        for item in reference:
            if item["sheet"] not in grids:
                grids[item["sheet"]] = gridport_sheet(gridport, workbook, item["sheet"], item["number"])
            grid = grids[item["sheet"]]
            ours = None
            if grid is not None and item["row"] < len(grid) and item["col"] < len(grid[item["row"]]):
                ours = grid[item["row"]][item["col"]]
            cells += 1
            theirs = item["text"]
            if ours == theirs:
                agreeing += 1
                continue
            if ours is not None and theirs is not None and ours.strip() == theirs.strip():
                trimmed += 1
            file_agrees = False
            differences.append((os.path.basename(workbook), item["sheet"],
                                column_name(item["col"]) + str(item["row"] + 1), repr(item["value"]),
                                item["format"], repr(theirs), repr(ours)))
        agreeing_files += file_agrees
    print(f"files {agreeing_files}/{files} agree; cells {agreeing}/{cells} agree "
          f"({trimmed} more differ only in leading or trailing spaces)")
    for difference in differences:
        print("\t".join(difference))
    return 0


if __name__ == "__main__":
    sys.exit(main())
