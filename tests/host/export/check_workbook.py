#!/usr/bin/python3
"""Reads a report workbook back with openpyxl and checks it against an expectation.

usage: check_workbook.py WORKBOOK EXPECTED.json [WORKBOOK EXPECTED.json ...]
EXPECTED: {"title": str, "period": str, "rows": [[date, type, desc, amount], ...], "total": int,
"lines": [[label, amount], ...] (the report's own sums, each a row right under the total; optional),
"vat": {"seasons": [[name, sales, purchases, difference], ...], "total": [sales, purchases,
difference]}}, or a list of such objects when the workbook must equal one of them exactly. An
empty or missing period expects the line under the title to be empty; a missing or null vat
expects nothing under the total and its lines (else, after one empty row, the seasons' VAT table:
its caption merged across A:D, its header, a row per season and the sums).
An empty text is expected as an empty cell. Prints every mismatch; exit status 1 if any.
"""
import json
import math
import sys
import zipfile
import xml.etree.ElementTree as ET

import openpyxl

SHEET = "گزارش"
HEADER = ["تاریخ", "نوع", "شرح", "مبلغ (ریال)"]
TOTAL_LABEL = "جمع کل"
VAT_CAPTION = "مالیات بر ارزش افزوده به تفکیک فصل"
VAT_HEADER = ["فصل", "مالیات فروش (ریال)", "مالیات خرید (ریال)", "مابه‌التفاوت (ریال)"]
VAT_SUM_LABEL = "جمع"
NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}

# Style table: font (name, size, bold, colour), fill colour, border colour, number format.
STYLES = {
    "header": dict(size=12, bold=True, color="FFFFFFFF", fill="FF1D4ED8", border="FF1E40AF", fmt=0),
    "title": dict(size=16, bold=True, color="FF0F172A", fill=None, border=None, fmt=0),
    "text": dict(size=11, bold=False, color=None, fill=None, border="FFE5E7EB", fmt=0),
    "amount": dict(size=11, bold=True, color=None, fill=None, border="FFE5E7EB", fmt=1),
    "total": dict(size=12, bold=True, color="FF047857", fill="FFECFDF5", border=None, fmt=1),
    "period": dict(size=11, bold=False, color="FF475569", fill=None, border=None, fmt=0),
}
# Order in which the styles are created: their indexes in the cell formats list.
XF_INDEX = {"header": 1, "title": 2, "text": 3, "amount": 4, "total": 5, "period": 6}
WIDTHS = {"A": 16, "B": 14, "C": 36, "D": 18}

errors = []
MAX_ERRORS = 50


class TooMany(Exception):
    pass


def fail(where, what, got, want):
    errors.append(f"{where}: {what} is {got!r}, expected {want!r}")
    if len(errors) >= MAX_ERRORS:
        raise TooMany()


def stored_width(chars):
    # The file stores a width in characters plus the cell padding, as the format defines it:
    # truncate((chars * max digit width + 5 px) / max digit width * 256) / 256, digit width
    # 7 px for 11-point Calibri.
    return math.trunc((chars * 7 + 5) / 7 * 256) / 256


def check_style(cell, name):
    want = STYLES[name]
    where = f"{cell.coordinate} ({name} style)"
    f = cell.font
    if f.name != "Calibri":
        fail(where, "font name", f.name, "Calibri")
    if f.sz != want["size"]:
        fail(where, "font size", f.sz, want["size"])
    if bool(f.b) != want["bold"]:
        fail(where, "bold", f.b, want["bold"])
    for attr in ("i", "strike", "outline", "shadow"):
        if getattr(f, attr):
            fail(where, attr, getattr(f, attr), None)
    if f.u:
        fail(where, "underline", f.u, None)
    rgb = f.color.rgb if f.color is not None and f.color.type == "rgb" else None
    if rgb != want["color"]:
        fail(where, "font colour", rgb, want["color"])
    if want["color"] is None and f.color is not None and f.color.type == "theme" and f.color.theme != 1:
        # No colour of its own: the default text colour of the theme, or nothing.
        fail(where, "font theme colour", f.color.theme, 1)

    fill = cell.fill
    if want["fill"] is None:
        if fill.patternType not in (None, "none"):
            fail(where, "fill pattern", fill.patternType, None)
    else:
        if fill.patternType != "solid":
            fail(where, "fill pattern", fill.patternType, "solid")
        if fill.fgColor.rgb != want["fill"]:
            fail(where, "fill colour", fill.fgColor.rgb, want["fill"])

    b = cell.border
    for side in ("left", "right", "top", "bottom"):
        s = getattr(b, side)
        if want["border"] is None:
            if s.style is not None:
                fail(where, f"{side} border", s.style, None)
        else:
            if s.style != "thin":
                fail(where, f"{side} border", s.style, "thin")
            colour = s.color.rgb if s.color is not None else None
            if colour != want["border"]:
                fail(where, f"{side} border colour", colour, want["border"])
    if b.diagonal.style is not None or b.diagonalUp or b.diagonalDown:
        fail(where, "diagonal border", b.diagonal.style, None)

    a = cell.alignment
    if a.horizontal != "center":
        fail(where, "horizontal alignment", a.horizontal, "center")
    if a.vertical != "center":
        fail(where, "vertical alignment", a.vertical, "center")
    if a.wrap_text or a.indent or a.text_rotation or a.shrink_to_fit:
        fail(where, "alignment extras", (a.wrap_text, a.indent, a.text_rotation, a.shrink_to_fit), None)

    if cell._style.numFmtId != want["fmt"]:
        fail(where, "number format id", cell._style.numFmtId, want["fmt"])
    if want["fmt"] == 1 and cell.number_format != "0":
        fail(where, "number format", cell.number_format, "0")
    if cell.protection != openpyxl.styles.Protection():
        fail(where, "protection", cell.protection, "default")


def check_value(ws, ref, want):
    got = ws[ref].value
    if want == "":
        want = None
    if got != want or type(got) is not type(want):
        fail(ref, "value", got, want)


def raw_style_indexes(path):
    """Cell -> index in the cell formats list, straight from the sheet's XML."""
    with zipfile.ZipFile(path) as z:
        root = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    return {c.get("r"): int(c.get("s", "0")) for c in root.iter(f"{{{NS['m']}}}c")}


def check(path, wb, exp):
    rows, n = exp["rows"], len(exp["rows"])
    period = exp.get("period", "")
    if wb.sheetnames != [SHEET]:
        fail("workbook", "sheets", wb.sheetnames, [SHEET])
    ws = wb.worksheets[0]
    if not ws.sheet_view.rightToLeft:
        fail("sheet view", "rightToLeft", ws.sheet_view.rightToLeft, True)

    custom = {k: d.width for k, d in ws.column_dimensions.items() if d.customWidth}
    want_widths = {k: stored_width(v) for k, v in WIDTHS.items()}
    if custom != want_widths:
        fail("columns", "widths", custom, want_widths)

    vat = exp.get("vat")
    lines = exp.get("lines", [])
    last = n + 4
    caption = last + len(lines) + 2  # the VAT table's first row, when there is one
    vat_last = caption + 1 + len(vat["seasons"]) + 1 if vat else last + len(lines)

    heights = {r: d.height for r, d in ws.row_dimensions.items() if d.height is not None}
    want_heights = {1: 28, 2: 22, 3: 24, **({caption: 22, caption + 1: 24} if vat else {})}
    if heights != want_heights:
        fail("rows", "heights", heights, want_heights)

    merged = sorted(str(r) for r in ws.merged_cells.ranges)
    want_merged = sorted((["A1:D1", "A2:D2"] if period else ["A1:D1"]) + ([f"A{caption}:D{caption}"] if vat else []))
    if merged != want_merged:
        fail("sheet", "merged ranges", merged, want_merged)

    if ws.max_row != vat_last or ws.max_column != 4:
        fail("sheet", "used range", (ws.max_row, ws.max_column), (vat_last, 4))

    layout = {}  # cell -> style name
    check_value(ws, "A1", exp["title"])
    for col in "ABCD":
        layout[f"{col}1"] = "title"
        layout[f"{col}3"] = "header"
        if col != "A":
            check_value(ws, f"{col}1", None)
        if period:
            layout[f"{col}2"] = "period"
            check_value(ws, f"{col}2", period if col == "A" else None)
        else:
            check_value(ws, f"{col}2", None)
    for col, label in zip("ABCD", HEADER):
        check_value(ws, f"{col}3", label)
    for i, (date, kind, desc, amount) in enumerate(rows):
        r = 4 + i
        for col, v in zip("ABC", (date, kind, desc)):
            check_value(ws, f"{col}{r}", v)
            layout[f"{col}{r}"] = "text"
        check_value(ws, f"D{r}", amount)
        layout[f"D{r}"] = "amount"
    for col, v in zip("ABCD", ("", "", TOTAL_LABEL, exp["total"])):
        check_value(ws, f"{col}{last}", v)
        layout[f"{col}{last}"] = "total"
    for i, (label, amount) in enumerate(lines):
        r = last + 1 + i
        for col, v in zip("ABCD", ("", "", label, amount)):
            check_value(ws, f"{col}{r}", v)
            layout[f"{col}{r}"] = "total"
    for col in "ABCD" if vat else "":
        check_value(ws, f"{col}{last + len(lines) + 1}", None)
    if vat:
        for col in "ABCD":
            check_value(ws, f"{col}{caption}", VAT_CAPTION if col == "A" else None)
            layout[f"{col}{caption}"] = "period"
        for col, label in zip("ABCD", VAT_HEADER):
            check_value(ws, f"{col}{caption + 1}", label)
            layout[f"{col}{caption + 1}"] = "header"
        for i, season in enumerate(vat["seasons"]):
            r = caption + 2 + i
            for col, v in zip("ABCD", season):
                check_value(ws, f"{col}{r}", v)
                layout[f"{col}{r}"] = "text" if col == "A" else "amount"
        for col, v in zip("ABCD", [VAT_SUM_LABEL] + list(vat["total"])):
            check_value(ws, f"{col}{vat_last}", v)
            layout[f"{col}{vat_last}"] = "total"

    for ref, name in layout.items():
        # The reader keeps no style on the covered cells of a merge; the format indexes
        # below show they share the first cell's.
        if not isinstance(ws[ref], openpyxl.cell.cell.MergedCell):
            check_style(ws[ref], name)
    for col in "ABCD" if not period else "":
        if ws[f"{col}2"].has_style:
            fail(f"{col}2", "style", "set", "none")

    raw = raw_style_indexes(path)
    for ref, name in layout.items():
        if raw.get(ref) != XF_INDEX[name]:
            fail(ref, "cell format index", raw.get(ref), XF_INDEX[name])
    extra = sorted(set(raw) - set(layout))
    if extra:
        fail("sheet", "unexpected cells", extra, [])



def check_one(path, expected_path):
    with open(expected_path, encoding="utf-8") as fh:
        exp = json.load(fh)
    candidates = exp if isinstance(exp, list) else [exp]
    try:
        wb = openpyxl.load_workbook(path)
    except Exception as exc:  # a torn or mixed file does not even open
        return [f"{path}: not readable: {type(exc).__name__}: {exc}"]
    report = []
    for i, candidate in enumerate(candidates):
        errors.clear()
        try:
            check(path, wb, candidate)
        except TooMany:
            errors.append("... and more")
        if not errors:
            return []
        if len(candidates) > 1:
            report.append(f"-- not expectation {i}:")
        report.extend(errors)
    return report


def main():
    args = sys.argv[1:]
    report = []
    for path, expected_path in zip(args[::2], args[1::2]):
        lines = check_one(path, expected_path)
        if lines and len(args) > 2:
            report.append(f"== {path}")
        report.extend(lines)
    if report:
        print("\n".join(report))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
