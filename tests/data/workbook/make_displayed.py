#!/usr/bin/python3
"""Writes the fixtures of the displayed cell texts (run from this folder):
displayed.xlsx (xlsxwriter) and displayed.xls (xlwt) hold the same numbers
under date, time, percent, currency, fraction and scientific formats;
displayed_1904.xlsx and displayed_1904.xls the same dates in the 1904 system.
Debian: python3-xlsxwriter, python3-xlwt."""
import datetime

import xlsxwriter
import xlwt

# (value, format); the first column holds the raw value under General.
ROWS = [
    (46369, "dd.mm.yyyy"),
    (46369.75, "yyyy-mm-dd hh:mm"),
    (46369, "d mmmm yyyy"),
    (0.125, "0.0%"),
    (1234.5, "#,##0.00"),
    (-1234.5, "#,##0.00;(#,##0.00)"),
    (1234.5, "[$€-407]#,##0.00"),
    (1.5, "# ?/?"),
    (12345.678, "0.00E+00"),
    (1.5, "[h]:mm:ss"),
    (60, "yyyy-mm-dd"),
    (0.995, "0.00"),
    (5, '0" pcs"'),
    (5, ";;;"),
]


def write_xlsx(name, date1904):
    book = xlsxwriter.Workbook(name, {"date_1904": date1904})
    sheet = book.add_worksheet("Values")
    for row, (value, fmt) in enumerate(ROWS):
        sheet.write_number(row, 0, value)
        sheet.write_number(row, 1, value, book.add_format({"num_format": fmt}))
    # Built-in ids Excel shows in the regional short-date form.
    sheet.write_number(len(ROWS), 0, 46369)
    sheet.write_number(len(ROWS), 1, 46369, book.add_format({"num_format": 14}))
    sheet.write_string(len(ROWS) + 1, 0, "text")
    sheet.write_boolean(len(ROWS) + 1, 1, True)
    book.close()


def write_xls(name, date1904):
    book = xlwt.Workbook()
    book.dates_1904 = date1904
    sheet = book.add_sheet("Values")
    for row, (value, fmt) in enumerate(ROWS):
        sheet.write(row, 0, value)
        sheet.write(row, 1, value, xlwt.easyxf(num_format_str=fmt))
    sheet.write(len(ROWS), 0, 46369)
    sheet.write(len(ROWS), 1, 46369, xlwt.easyxf(num_format_str="M/D/YY"))
    sheet.write(len(ROWS) + 1, 0, "text")
    sheet.write(len(ROWS) + 1, 1, True)
    book.save(name)


def write_1904(name_xlsx, name_xls):
    # The same date as the first row, as a 1904 serial (1462 days less).
    book = xlsxwriter.Workbook(name_xlsx, {"date_1904": True})
    sheet = book.add_worksheet("Values")
    sheet.write_number(0, 0, 46369 - 1462, book.add_format({"num_format": "yyyy-mm-dd"}))
    book.close()
    book = xlwt.Workbook()
    book.dates_1904 = True
    sheet = book.add_sheet("Values")
    sheet.write(0, 0, 46369 - 1462, xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    book.save(name_xls)


write_xlsx("displayed.xlsx", False)
write_xls("displayed.xls", False)
write_1904("displayed_1904.xlsx", "displayed_1904.xls")
