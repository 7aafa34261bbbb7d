#!/usr/bin/python3
"""Reads an exported spreadsheet or DBF with an independent reader and prints it as JSON
for the export tests (SpreadsheetExportTest.cpp):

  read_sheet.py FILE.xlsx   openpyxl (Debian's python3-openpyxl)
  read_sheet.py FILE.ods    the ZIP and XML as the OpenDocument format defines them
  read_sheet.py FILE.dbf    dbfread (Debian's python3-dbfread), its code page from the header

Spreadsheets: {"sheets": [{"name", "cells": {"B7": {"value", "type", "format", "bold",
"fill", "border"}}, "merged": ["A1:C1"], "columns": [widths], "rows": {"7": height},
"pictures": n, "breaks": [rows], "print": {...}}]}. Cell types are "n" (number), "d"
(date), "s" (text). DBF: {"encoding", "fields": [{"name", "type", "length", "decimals"}],
"records": [{...}]}.
"""
import datetime
import decimal
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET


def plain(v):
    if isinstance(v, (datetime.datetime, datetime.date)):
        return v.isoformat()
    if isinstance(v, decimal.Decimal):
        return float(v)
    if isinstance(v, bytes):
        return v.decode("latin-1")
    return v


def count_xlsx_pictures(path, sheet_number):
    """Pictures in a sheet's drawing, from the package's parts (openpyxl keeps them only
    with PIL)."""
    rel_ns = "{http://schemas.openxmlformats.org/package/2006/relationships}"
    with zipfile.ZipFile(path) as z:
        rels_name = "xl/worksheets/_rels/sheet%d.xml.rels" % sheet_number
        if rels_name not in z.namelist():
            return 0
        count = 0
        for rel in ET.fromstring(z.read(rels_name)).iter(rel_ns + "Relationship"):
            if rel.get("Type", "").endswith("/drawing"):
                target = "xl/drawings/" + rel.get("Target").split("/")[-1]
                drawing = ET.fromstring(z.read(target))
                count += sum(1 for el in drawing.iter() if el.tag.endswith("}pic"))
        return count


def read_xlsx(path):
    import openpyxl
    from openpyxl.utils import get_column_letter

    book = openpyxl.load_workbook(path)
    sheets = []
    for index, ws in enumerate(book.worksheets):
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                kind = {"n": "n", "s": "s", "d": "d"}.get(c.data_type, c.data_type)
                if kind == "n" and c.is_date:
                    kind = "d"
                fill = c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type == "solid" else None
                border = "".join(
                    side
                    for side, b in (("l", c.border.left), ("r", c.border.right), ("t", c.border.top), ("b", c.border.bottom))
                    if b is not None and b.style
                )
                cells[c.coordinate] = {
                    "value": plain(c.value),
                    "type": kind,
                    "format": c.number_format,
                    "bold": bool(c.font.b),
                    "font": c.font.name,
                    "size": float(c.font.sz) if c.font.sz else None,
                    "fill": fill if isinstance(fill, str) else None,
                    "border": border,
                    "align": c.alignment.horizontal,
                }
        columns = []
        for i in range(1, ws.max_column + 1):
            dim = ws.column_dimensions.get(get_column_letter(i))
            columns.append(dim.width if dim is not None and dim.width else None)
        rows = {str(r): d.height for r, d in ws.row_dimensions.items() if d.height}
        setup = ws.page_setup
        margins = ws.page_margins
        sheets.append(
            {
                "name": ws.title,
                "cells": cells,
                "merged": [str(r) for r in ws.merged_cells.ranges],
                "columns": columns,
                "rows": rows,
                "pictures": count_xlsx_pictures(path, index + 1),
                "breaks": [b.id for b in ws.row_breaks.brk],
                "print": {
                    "paper": setup.paperSize,
                    "orientation": setup.orientation,
                    "left": margins.left,
                    "right": margins.right,
                    "top": margins.top,
                    "bottom": margins.bottom,
                    "repeatRows": ws.print_title_rows,
                },
            }
        )
    return {"sheets": sheets, "title": book.properties.title}


NS = {
    "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
    "style": "urn:oasis:names:tc:opendocument:xmlns:style:1.0",
    "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0",
    "table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
    "draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
    "fo": "urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0",
    "number": "urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0",
    "xlink": "http://www.w3.org/1999/xlink",
    "manifest": "urn:oasis:names:tc:opendocument:xmlns:manifest:1.0",
}


def q(name):
    prefix, local = name.split(":")
    return "{%s}%s" % (NS[prefix], local)


def column_letter(i):
    s = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        s = chr(65 + r) + s
    return s


def describe_data_style(el):
    """A data style as a short text: literal texts in quotes, numbers as 0.00 / #,##0.00."""
    out = []
    for child in el:
        tag = child.tag.split("}")[1]
        if tag == "text":
            out.append('"%s"' % (child.text or ""))
        elif tag == "number":
            places = child.get(q("number:decimal-places"))
            digits = "#,##0" if child.get(q("number:grouping")) == "true" else "0"
            out.append(digits + ("." + "0" * int(places) if places and int(places) > 0 else ""))
        elif tag in ("year", "month", "day", "hours", "minutes", "seconds", "day-of-week", "am-pm"):
            long = child.get(q("number:style")) == "long"
            out.append({"year": "yyyy" if long else "yy", "month": "mm" if long else "m", "day": "dd" if long else "d",
                        "hours": "hh" if long else "h", "minutes": "nn" if long else "n",
                        "seconds": "ss" if long else "s"}.get(tag, tag))
    return "".join(out)


def read_ods(path):
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        mimetype = z.read("mimetype").decode()
        first = z.infolist()[0]
        content = ET.fromstring(z.read("content.xml"))
        styles = ET.fromstring(z.read("styles.xml"))
        manifest = ET.fromstring(z.read("META-INF/manifest.xml"))
    data_styles = {}
    cell_styles = {}
    column_styles = {}
    row_styles = {}
    auto = content.find(q("office:automatic-styles"))
    for el in auto:
        name = el.get(q("style:name"))
        tag = el.tag.split("}")[1]
        if tag in ("number-style", "date-style"):
            data_styles[name] = describe_data_style(el)
        elif tag == "style":
            family = el.get(q("style:family"))
            if family == "table-cell":
                props = el.find(q("style:table-cell-properties"))
                text = el.find(q("style:text-properties"))
                border = ""
                if props is not None:
                    for side, attr in (("l", "fo:border-left"), ("r", "fo:border-right"), ("t", "fo:border-top"),
                                       ("b", "fo:border-bottom")):
                        if props.get(q(attr)):
                            border += side
                cell_styles[name] = {
                    "data": el.get(q("style:data-style-name")),
                    "fill": props.get(q("fo:background-color")) if props is not None else None,
                    "border": border,
                    "bold": text is not None and text.get(q("fo:font-weight")) == "bold",
                    "font": text.get(q("fo:font-family")) if text is not None else None,
                }
            elif family == "table-column":
                column_styles[name] = el.find(q("style:table-column-properties")).get(q("style:column-width"))
            elif family == "table-row":
                p = el.find(q("style:table-row-properties"))
                row_styles[name] = (p.get(q("style:row-height")), p.get(q("fo:break-before")))
    layout = styles.find(".//" + q("style:page-layout-properties"))
    sheets = []
    for table in content.iter(q("table:table")):
        cells = {}
        merged = []
        columns = []
        breaks = []
        heights = {}
        for col in table.findall(q("table:table-column")):
            repeat = int(col.get(q("table:number-columns-repeated"), "1"))
            columns += [column_styles.get(col.get(q("table:style-name")))] * repeat
        r = 0
        for row in table.findall(q("table:table-row")):
            height, brk = row_styles.get(row.get(q("table:style-name")), (None, None))
            if brk == "page":
                breaks.append(r)
            heights[str(r + 1)] = height
            c = 0
            for cell in row:
                tag = cell.tag.split("}")[1]
                repeat = int(cell.get(q("table:number-columns-repeated"), "1"))
                if tag == "table-cell":
                    vtype = cell.get(q("office:value-type"))
                    if vtype is not None:
                        ref = column_letter(c) + str(r + 1)
                        text = "\n".join("".join(p.itertext()) for p in cell.findall(q("text:p")))
                        style = cell_styles.get(cell.get(q("table:style-name")), {})
                        value = text
                        kind = "s"
                        if vtype in ("float", "currency", "percentage"):
                            value = float(cell.get(q("office:value")))
                            kind = "n"
                        elif vtype == "date":
                            value = cell.get(q("office:date-value"))
                            kind = "d"
                        cells[ref] = {
                            "value": value,
                            "type": kind,
                            "text": text,
                            "format": data_styles.get(style.get("data"), "General"),
                            "bold": style.get("bold", False),
                            "font": style.get("font"),
                            "fill": style.get("fill"),
                            "border": style.get("border", ""),
                        }
                    cs = int(cell.get(q("table:number-columns-spanned"), "1"))
                    rs = int(cell.get(q("table:number-rows-spanned"), "1"))
                    if cs > 1 or rs > 1:
                        merged.append("%s%d:%s%d" % (column_letter(c), r + 1, column_letter(c + cs - 1), r + rs))
                c += repeat
            r += int(row.get(q("table:number-rows-repeated"), "1"))
        pictures = [f.find(q("draw:image")).get(q("xlink:href")) for f in table.iter(q("draw:frame"))]
        sheets.append({
            "name": table.get(q("table:name")),
            "cells": cells,
            "merged": merged,
            "columns": columns,
            "rows": heights,
            "pictures": len(pictures),
            "pictureFiles": pictures,
            "breaks": breaks,
        })
    return {
        "mimetype": mimetype,
        "mimetypeFirstAndStored": first.filename == "mimetype" and first.compress_type == zipfile.ZIP_STORED,
        "files": names,
        "manifest": [e.get(q("manifest:full-path")) for e in manifest],
        "print": {k: layout.get(q(a)) for k, a in (("width", "fo:page-width"), ("height", "fo:page-height"),
                                                   ("orientation", "style:print-orientation"),
                                                   ("left", "fo:margin-left"), ("top", "fo:margin-top"))},
        "sheets": sheets,
    }


def read_dbf(path, encoding=None):
    import dbfread

    table = dbfread.DBF(path, encoding=encoding, load=True, char_decode_errors="strict")
    return {
        "encoding": table.encoding,
        "version": table.header.dbversion,
        "languageDriver": table.header.language_driver,
        "fields": [{"name": f.name, "type": f.type, "length": f.length, "decimals": f.decimal_count}
                   for f in table.fields],
        "records": [{k: plain(v) for k, v in r.items()} for r in table.records],
    }


def main():
    path = sys.argv[1]
    lower = path.lower()
    if lower.endswith(".xlsx"):
        result = read_xlsx(path)
    elif lower.endswith(".ods"):
        result = read_ods(path)
    elif lower.endswith(".dbf"):
        result = read_dbf(path, sys.argv[2] if len(sys.argv) > 2 else None)
    else:
        raise SystemExit("unknown file kind: " + path)
    json.dump(result, sys.stdout, ensure_ascii=False, default=str)


if __name__ == "__main__":
    main()
