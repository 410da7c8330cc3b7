#!/usr/bin/python3
"""The reply workbook's lookup against two Python peers (bench/xlsx_peers.py) on the same
workbooks, measured in the same run: python3-openpyxl's fastest reading (read_only=True)
and a streaming reader on zipfile and lxml.etree.iterparse. Two kinds of workbook of
10,000 rules: one written by libxlsxwriter (texts in the shared-string table, as Excel and
LibreOffice write them) and one written by openpyxl (every text inline, each non-ASCII
character a character reference). Prints the figures, the ratios and a "target:" line for
each target; exit status 1 when one is missed.

    bench/xlsx_compare.py [BUILD_DIR]     (default build-bench; scripts/bench runs it)

Time: the median of several whole lookups (open, read the first sheet, match a message
that no rule holds, so every row is read), each side inside its running process, start-up
excluded. Wall-clock and processor time are both judged; on a shared, busy machine the
processor-time ratio is the steadier one.
Time targets: on both kinds, at most 1/20 of either peer's time (the stronger one is the
streaming reader).
Memory: each side does one lookup in a fresh process, its libraries already loaded. Judged
against both peers, for 10,000 rows of each kind and 100,000 rows: the lookup's growth
(resident size after it minus before it) and its own peak (the peak resident size during
it, reset just before it, minus the resident size before it). The whole process's peak
resident size is judged against openpyxl for 10,000 rows, as it always was, and shown for
the rest: it mostly weighs the interpreter and the libraries loaded, not the lookup."""
import os
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build-bench")
bench = os.path.join(build, "bench", "xlsx_lookup_bench")
peers_script = os.path.join(root, "bench", "xlsx_peers.py")
MESSAGE = "没有任何规则包含这条消息"
PEERS = (("openpyxl", "openpyxl read_only"), ("iterparse", "zipfile + lxml iterparse"))
# The least time ratio (peer's time / ours) for 10,000 rows, per peer, on both kinds.
TIME_TARGETS = {"openpyxl": 20, "iterparse": 20}

missed = []


def target(ok, what):
    print(f"target: {what} -> {'met' if ok else 'NOT met'}")
    if not ok:
        missed.append(what)


def run(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.split()


def ours_time(path, n):
    seconds, processor, found = run([bench, "time", path, MESSAGE, str(n)])
    assert found == "0", "the benchmark message must match no rule"
    return float(seconds), float(processor)


def peer_time(peer, path, n, rules):
    seconds, processor, rows = run(["/usr/bin/python3", peers_script, "time", peer, path, MESSAGE, str(n)])
    assert int(rows) == rules, f"{peer} read {rows} rules of {rules}"
    return float(seconds), float(processor)


class Memory:
    """One lookup's figures in KB, from a fresh process."""

    def __init__(self, figures):
        peak_before, self.before, self.after, peak_during = (int(f) for f in figures)
        self.peak = max(peak_before, peak_during)
        self.growth = max(self.after - self.before, 0)
        self.own_peak = max(peak_during - self.before, 0)


def ours_memory(path):
    return Memory(run([bench, "memory", path, MESSAGE]))


def peer_memory(peer, path):
    return Memory(run(["/usr/bin/python3", peers_script, "memory", peer, path, MESSAGE]))


def mb(kb):
    return f"{kb / 1024:6.1f} MB"


def ratio_text(theirs, ours):
    return f"1/{theirs / ours:.1f}" if ours > 0 else "-"


def compare_memory(label, path, judge_peak):
    ours = ours_memory(path)
    print(f"memory, {label}: whole-process peak, the lookup's growth (after - before), its own peak")
    print(f"  {'tolvane':26s} peak {mb(ours.peak)}   growth {mb(ours.growth)}   own peak {mb(ours.own_peak)}")
    for peer, name in PEERS:
        theirs = peer_memory(peer, path)
        print(f"  {name:26s} peak {mb(theirs.peak)}   growth {mb(theirs.growth)}   own peak {mb(theirs.own_peak)}"
              f"   ratios {ratio_text(theirs.peak, ours.peak)}, {ratio_text(theirs.growth, ours.growth)},"
              f" {ratio_text(theirs.own_peak, ours.own_peak)}")
        if judge_peak and peer == "openpyxl":
            target(theirs.peak >= 4 * ours.peak, f"lookup {label} vs {name}: whole-process peak at most 1/4")
        target(ours.growth <= theirs.growth, f"lookup {label} vs {name}: growth no more than the peer's")
        target(ours.own_peak <= theirs.own_peak, f"lookup {label} vs {name}: own peak no more than the peer's")
    return ours


def ours_cost(path):
    result = subprocess.run([bench, "cost", path], check=True, capture_output=True, text=True)
    processor, peak = result.stdout.split()
    return float(processor), int(peak), result.stderr.strip()


def write_openpyxl_workbook(path, rows):
    """The rules of bench/xlsx_lookup_bench.cpp's workbooks, saved by openpyxl."""
    import openpyxl
    workbook = openpyxl.Workbook()
    sheet = workbook.active
    sheet.title = "规则"
    sheet.append(["关键词", "回复"])
    for r in range(1, rows + 1):
        sheet.append([f"关键词{r}，价格和发货时间", f"这是第{r}条规则的回复内容，谢谢您的咨询"])
    workbook.save(path)


def compare_time(label, path):
    t_ours = ours_time(path, 21)
    for kind, i in (("wall-clock", 0), ("processor", 1)):
        print(f"  {label}, {kind:10s} {'tolvane':26s} {t_ours[i] * 1000:8.2f} ms")
    for peer, name in PEERS:
        t_peer = peer_time(peer, path, 5, 10000)
        for kind, i in (("wall-clock", 0), ("processor", 1)):
            ratio = t_peer[i] / t_ours[i]
            print(f"  {label}, {kind:10s} {name:26s} {t_peer[i] * 1000:8.2f} ms   ratio 1/{ratio:.1f}")
            target(ratio >= TIME_TARGETS[peer],
                   f"lookup {label} vs {name}, {kind}: ratio at most 1/{TIME_TARGETS[peer]}")
    return t_ours


def main():
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([bench, "generate", work], check=True)
        f10k = os.path.join(work, "rules_10000.xlsx")
        f100k = os.path.join(work, "rules_100000.xlsx")
        notes = os.path.join(work, "rules_10000_notes_40_columns.xlsx")
        formatted = os.path.join(work, "rules_10000_formatted_40_columns.xlsx")
        inline = os.path.join(work, "rules_10000_openpyxl.xlsx")
        write_openpyxl_workbook(inline, 10000)

        print("reply workbook lookup, a message matching no rule (the whole sheet read), median times")
        t_ours = compare_time("10,000 rows", f10k)
        compare_time("10,000 rows by openpyxl", inline)
        t_ours_100k = ours_time(f100k, 5)
        for kind, i in (("wall-clock", 0), ("processor", 1)):
            growth = t_ours_100k[i] / t_ours[i]
            print(f"  100,000 rows, {kind:10s} tolvane {t_ours_100k[i] * 1000:8.2f} ms"
                  f" = {growth:.1f} x the 10,000-row time")
            target(growth <= 12, f"lookup 100,000 rows, {kind}: at most 12 x the 10,000-row time")

        m_ours = compare_memory("10,000 rows", f10k, judge_peak=True)
        compare_memory("10,000 rows by openpyxl", inline, judge_peak=True)
        # Here the rules' own strings outweigh the interpreter, so only the lookup is judged.
        compare_memory("100,000 rows", f100k, judge_peak=False)

        print("unused columns (10,000 rows, 40 more columns), tolvane:")
        for label, path, memory in (("2 columns only", f10k, m_ours),
                                    ("40 columns of notes", notes, None),
                                    ("40 formatted blank columns", formatted, None)):
            memory = memory or ours_memory(path)
            seconds = ours_time(path, 5) if memory is not m_ours else t_ours
            print(f"  {label:28s} peak {mb(memory.peak)}   own peak {mb(memory.own_peak)}"
                  f"   processor time {seconds[1] * 1000:8.2f} ms")

        print("workbooks made to cost memory or time (each lookup in a fresh process), tolvane:")
        subprocess.run([bench, "hostile", work], check=True)
        for name in ("shared_string_index_4294967295.xlsx", "styles_100000_custom_formats.xlsx",
                     "workbook_part_60_mb.xlsx", "relationships_60_mb.xlsx", "old_excel_1_gb.xlsx"):
            processor, peak, outcome = ours_cost(os.path.join(work, name))
            print(f"  {name:38s} processor {processor:6.2f} s   peak {mb(peak)}")
            print(f"      {outcome[:150]}")
            target(processor <= 2.0 and peak <= 200 * 1024, f"hostile workbook {name}: at most 2 s and 200 MB")

    if missed:
        print(f"{len(missed)} target(s) missed")
        sys.exit(1)


if __name__ == "__main__":
    main()
