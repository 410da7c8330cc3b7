#!/usr/bin/python3
"""The reply workbook's lookup against python3-openpyxl's fastest reading (read_only=True)
of the same workbooks, measured in the same run. Prints the figures and the ratios.

    scripts/build build -DTOLVANE_BENCH=ON && bench/xlsx_compare.py build

Time: median of several whole lookups (open, read the first sheet, match a message that
no rule holds, so every row is read) against the median of openpyxl opening the file and
reading every row's values; both inside their running process, start-up excluded. Both
wall-clock and processor time are shown: on a shared, busy machine the processor-time
ratio is the steadier one.
Memory: each side in a fresh process; "peak" is the process's peak resident size,
"growth" is peak minus the resident size just before the read."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build"
bench = os.path.join(build, "bench", "xlsx_lookup_bench")
MESSAGE = "没有任何规则包含这条消息"

OPENPYXL_TIME = r"""
import sys, time, statistics, openpyxl
path, message, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
times = []
cpu = []
for _ in range(n):
    start = time.perf_counter()
    start_cpu = time.process_time()
    wb = openpyxl.load_workbook(path, read_only=True)
    ws = wb.worksheets[0]
    for row in ws.iter_rows(min_row=2, values_only=True):
        if row and isinstance(row[0], str) and message in row[0]:
            break
    wb.close()
    cpu.append(time.process_time() - start_cpu)
    times.append(time.perf_counter() - start)
print(statistics.median(times), statistics.median(cpu))
"""

OPENPYXL_MEMORY = r"""
import sys, openpyxl
def kb(key):
    for line in open("/proc/self/status"):
        if line.startswith(key):
            return int(line.split()[1])
path, message = sys.argv[1], sys.argv[2]
before = kb("VmRSS:")
wb = openpyxl.load_workbook(path, read_only=True)
for row in wb.worksheets[0].iter_rows(min_row=2, values_only=True):
    if row and isinstance(row[0], str) and message in row[0]:
        break
wb.close()
print(before, kb("VmHWM:"))
"""


def ours_time(path, n):
    out = subprocess.run([bench, "time", path, MESSAGE, str(n)], check=True, capture_output=True, text=True).stdout
    seconds, processor, found = out.split()
    assert found == "0", "the benchmark message must match no rule"
    return float(seconds), float(processor)


def ours_memory(path):
    before, peak, _ = subprocess.run([bench, "memory", path, MESSAGE], check=True, capture_output=True,
                                     text=True).stdout.split()
    return int(before), int(peak)


def openpyxl_time(path, n):
    out = subprocess.run(["/usr/bin/python3", "-c", OPENPYXL_TIME, path, MESSAGE, str(n)], check=True,
                         capture_output=True, text=True).stdout
    seconds, processor = out.split()
    return float(seconds), float(processor)


def openpyxl_memory(path):
    before, peak = subprocess.run(["/usr/bin/python3", "-c", OPENPYXL_MEMORY, path, MESSAGE], check=True,
                                  capture_output=True, text=True).stdout.split()
    return int(before), int(peak)


missed = []


def verdict(ok, what="target"):
    if not ok:
        missed.append(what)
    return "ok" if ok else "FAILS"


def ours_cost(path):
    run = subprocess.run([bench, "cost", path], check=True, capture_output=True, text=True)
    processor, peak = run.stdout.split()
    return float(processor), int(peak), run.stderr.strip()


with tempfile.TemporaryDirectory() as work:
    subprocess.run([bench, "generate", work], check=True)
    f10k = os.path.join(work, "rules_10000.xlsx")
    f100k = os.path.join(work, "rules_100000.xlsx")
    notes = os.path.join(work, "rules_10000_notes_40_columns.xlsx")
    formatted = os.path.join(work, "rules_10000_formatted_40_columns.xlsx")

    t_ours = ours_time(f10k, 21)
    t_py = openpyxl_time(f10k, 5)
    t_ours_100k = ours_time(f100k, 5)
    m_ours = ours_memory(f10k)
    m_py = openpyxl_memory(f10k)
    m_notes = ours_memory(notes)
    m_formatted = ours_memory(formatted)
    t_notes = ours_time(notes, 5)
    t_formatted = ours_time(formatted, 5)

    print("reply workbook lookup, message matching no rule (whole sheet read)")
    for kind, i in (("wall-clock", 0), ("processor", 1)):
        ratio = t_py[i] / t_ours[i]
        print(f"  10,000 rows, {kind:10s}  tolvane {t_ours[i] * 1000:8.2f} ms   openpyxl read_only {t_py[i] * 1000:8.2f} ms"
              f"   ratio 1/{ratio:.1f}   (target at least 1/20: {verdict(ratio >= 20, f'10,000-row {kind} time')})")
    for kind, i in (("wall-clock", 0), ("processor", 1)):
        growth = t_ours_100k[i] / t_ours[i]
        print(f"  100,000 rows, {kind:10s} tolvane {t_ours_100k[i] * 1000:8.2f} ms   = {growth:.1f} x the 10,000-row time"
              f"   (target at most 12: {verdict(growth <= 12, f'100,000-row {kind} growth')})")
    print(f"  peak memory   tolvane {m_ours[1] / 1024:6.1f} MB   openpyxl {m_py[1] / 1024:6.1f} MB"
          f"   ratio 1/{m_py[1] / m_ours[1]:.1f}   (target at least 1/4: {verdict(m_py[1] / m_ours[1] >= 4, 'peak memory')})")
    g_ours = max(m_ours[1] - m_ours[0], 1)
    g_py = m_py[1] - m_py[0]
    print(f"  growth        tolvane {g_ours / 1024:6.1f} MB   openpyxl {g_py / 1024:6.1f} MB"
          f"   ratio 1/{g_py / g_ours:.1f}")
    print("unused columns (10,000 rows, 40 more columns), tolvane:")
    for label, (before, peak), seconds in (("2 columns only", m_ours, t_ours),
                                           ("40 columns of notes", m_notes, t_notes),
                                           ("40 formatted blank columns", m_formatted, t_formatted)):
        print(f"  {label:28s} peak {peak / 1024:6.1f} MB   growth {(peak - before) / 1024:6.1f} MB"
              f"   processor time {seconds[1] * 1000:8.2f} ms")

    print("workbooks made to cost memory or time (each lookup in a fresh process), tolvane:")
    subprocess.run([bench, "hostile", work], check=True)
    for name in ("shared_string_index_4294967295.xlsx", "styles_100000_custom_formats.xlsx",
                 "workbook_part_60_mb.xlsx", "relationships_60_mb.xlsx", "old_excel_1_gb.xlsx"):
        processor, peak, outcome = ours_cost(os.path.join(work, name))
        ok = processor <= 2.0 and peak <= 200 * 1024
        print(f"  {name:38s} processor {processor:6.2f} s   peak {peak / 1024:6.1f} MB"
              f"   (targets 2 s, 200 MB: {verdict(ok, name)})")
        print(f"      {outcome[:150]}")

if missed:
    print("targets missed: " + ", ".join(missed))
    sys.exit(1)
