#!/usr/bin/env python3
"""The peer of bench_digest: the release-notes digest with BeautifulSoup (python3-bs4) and
its html.parser, the same extraction as Tolvane's. Usage: digest_bs4.py PAGE RUNS OUT.
Prints the median seconds of one extraction (decode, parse, extract); writes the digest to
OUT so the caller can check that both did the same work."""
import statistics
import sys
import time

from bs4 import BeautifulSoup

NAMES = ["p", "li", "b", "strong", "i", "u", "h4"]


def digest(data):
    soup = BeautifulSoup(data.decode("utf-8", "replace"), "html.parser")
    container = soup.find("div", class_="entry-content") or soup.find("div", id="content")
    if container is None:
        return "无法找到主要内容。"
    entries = []
    for element in container.find_all(NAMES, limit=20):
        text = element.get_text(strip=True)
        entries.append("\n" + text if element.name in ("h4", "li") else text)
    return "\n".join(entries)


def main():
    page, runs, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(page, "rb") as f:
        data = f.read()
    times = []
    result = ""
    for _ in range(runs):
        start = time.perf_counter()
        result = digest(data)
        times.append(time.perf_counter() - start)
    with open(out, "w", encoding="utf-8") as f:
        f.write(result)
    print(statistics.median(times))


if __name__ == "__main__":
    main()
