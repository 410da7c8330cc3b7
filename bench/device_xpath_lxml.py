#!/usr/bin/env python3
"""The peer of device_xpath_bench: the same tree and queries with python3-lxml.

Usage: device_xpath_lxml.py TREE.xml ITERATIONS QUERY...
Prints one line: parse_seconds queries_seconds matches (times per iteration, median of 5
rounds; matches of one evaluation of all queries).
Nodes are renamed to their class first, as tools that run XPath on uiautomator dumps do.
"""
import re
import statistics
import sys
import time

from lxml import etree


def rename(root):
    for node in root.iter("node"):
        cls = node.get("class", "").strip()
        name = re.sub(r"\.+", ".", re.sub(r"[$@#& ]", ".", cls)).strip(".")
        node.tag = name if name and not name[0].isdigit() and name[0] != "-" else "node"


def main():
    path, iterations, queries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    data = open(path, "rb").read()
    compiled = [etree.XPath(q) for q in queries]
    parse_times, query_times = [], []
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(iterations):
            root = etree.fromstring(data)
            rename(root)
        parse_times.append((time.perf_counter() - start) / iterations)
        start = time.perf_counter()
        for _ in range(iterations):
            for q in compiled:
                q(root)
        query_times.append((time.perf_counter() - start) / iterations)
    found = sum(len(q(root)) for q in compiled)
    print(statistics.median(parse_times), statistics.median(query_times), found)


if __name__ == "__main__":
    main()
