#!/usr/bin/python3
"""The peers of the reply workbook's lookup, for bench/xlsx_compare.py: the same lookup
(the first sheet's rows from row 2 on, column A searched for a rule that contains the
message) done in Python.

    xlsx_peers.py time PEER FILE MESSAGE N   median wall-clock and processor seconds of N
                                             lookups, then the rows read
    xlsx_peers.py memory PEER FILE MESSAGE   one lookup in this fresh process, in KB: the
                                             process's peak before it, the resident size
                                             before and after it, the peak during it

PEER is one of
    openpyxl   python3-openpyxl's fastest reading, load_workbook(read_only=True)
    iterparse  a streaming reader of our own on zipfile and python3-lxml's
               etree.iterparse: the sheet's path from the workbook's relationships,
               shared strings and rows parsed as they inflate, each element freed once read
"""
import statistics
import sys
import time
import zipfile

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
OFFICE_RELS = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
ROW, CELL, VALUE, TEXT, RUN, INLINE = (MAIN + name for name in ("row", "c", "v", "t", "r", "is"))


def openpyxl_lookup(path, message):
    import openpyxl
    wb = openpyxl.load_workbook(path, read_only=True)
    rows = 0
    try:
        for row in wb.worksheets[0].iter_rows(min_row=2, values_only=True):
            rows += 1
            if row and isinstance(row[0], str) and message in row[0]:
                break
    finally:
        wb.close()
    return rows


def part_name(target):
    return target.lstrip("/") if target.startswith("/") else "xl/" + target


def forget(element):
    """Frees what iterparse has built up to `element`: its contents and earlier siblings."""
    element.clear()
    while element.getprevious() is not None:
        del element.getparent()[0]


def string_item(item):
    """A shared string's text: its own <t>, or its runs' (phonetic runs left out)."""
    text = item.find(TEXT)
    if text is not None:
        return text.text or ""
    return "".join(run.findtext(TEXT, "") for run in item.iterfind(RUN))


def iterparse_lookup(path, message):
    from lxml import etree
    with zipfile.ZipFile(path) as package:
        workbook = etree.fromstring(package.read("xl/workbook.xml"))
        first = workbook.find(f"{MAIN}sheets/{MAIN}sheet").get(OFFICE_RELS + "id")
        relationships = etree.fromstring(package.read("xl/_rels/workbook.xml.rels"))
        sheet, strings_part = None, None
        for relationship in relationships:
            if relationship.get("Id") == first:
                sheet = part_name(relationship.get("Target"))
            elif relationship.get("Type", "").endswith("/sharedStrings"):
                strings_part = part_name(relationship.get("Target"))
        strings = []
        if strings_part:
            with package.open(strings_part) as stream:
                for _, item in etree.iterparse(stream, tag=MAIN + "si"):
                    strings.append(string_item(item))
                    forget(item)
        rows = 0
        with package.open(sheet) as stream:
            for _, row in etree.iterparse(stream, tag=ROW):
                if row.get("r") == "1":
                    forget(row)
                    continue
                rows += 1
                cell = row.find(CELL)
                text = None
                if cell is not None and cell.get("r", "A")[0] == "A" and cell.get("r", "A")[1:2].isdigit():
                    kind = cell.get("t")
                    if kind == "s":
                        text = strings[int(cell.findtext(VALUE))]
                    elif kind == "inlineStr":
                        text = string_item(cell.find(INLINE))
                    elif kind == "str":
                        text = cell.findtext(VALUE, "")
                forget(row)
                if text is not None and message in text:
                    break
        return rows


PEERS = {"openpyxl": openpyxl_lookup, "iterparse": iterparse_lookup}


def status_kb(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key):
                return int(line.split()[1])
    return -1


def main():
    mode, peer, path, message = sys.argv[1:5]
    lookup = PEERS[peer]
    if mode == "time":
        wall, processor, rows = [], [], 0
        for _ in range(int(sys.argv[5])):
            start, start_processor = time.perf_counter(), time.process_time()
            rows = lookup(path, message)
            processor.append(time.process_time() - start_processor)
            wall.append(time.perf_counter() - start)
        print(statistics.median(wall), statistics.median(processor), rows)
    elif mode == "memory":
        # The peer's libraries are loaded before the lookup (what they cost is the process's,
        # not the lookup's), and only the peer's.
        __import__("openpyxl" if peer == "openpyxl" else "lxml.etree")
        peak_before = status_kb("VmHWM:")
        # From here the peak resident size is the lookup's own (Linux: "5" resets it).
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
        before = status_kb("VmRSS:")
        lookup(path, message)
        print(peak_before, before, status_kb("VmRSS:"), status_kb("VmHWM:"))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
