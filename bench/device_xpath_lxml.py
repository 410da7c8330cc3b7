#!/usr/bin/env python3
"""The peer of device_xpath_bench: the same tree and queries with python3-lxml.

Usage: device_xpath_lxml.py TREE.xml ITERATIONS QUERY...
Prints one line: parse_seconds queries_seconds matches plain_parse_seconds (times per
iteration, median of 5 rounds; matches of one evaluation of all queries; the last is the
parse alone, without renaming).
Nodes are renamed to their class first, as tools that run XPath on uiautomator dumps do;
the renaming is an XSLT transform, so it runs inside libxml2/libxslt like the parse and
the queries, and no Python loop is timed.
"""
import statistics
import sys
import time

from lxml import etree

RENAME = etree.XSLT(etree.XML(b"""<xsl:stylesheet version="1.0"
    xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template match="node[@class != '']">
    <xsl:element name="{normalize-space(@class)}"><xsl:apply-templates select="@*|node()"/></xsl:element>
  </xsl:template>
  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>
</xsl:stylesheet>"""))


def main():
    path, iterations, queries = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    data = open(path, "rb").read()
    compiled = [etree.XPath(q) for q in queries]
    parse_times, query_times, plain_times = [], [], []
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(iterations):
            etree.fromstring(data)
        plain_times.append((time.perf_counter() - start) / iterations)
        start = time.perf_counter()
        for _ in range(iterations):
            root = RENAME(etree.fromstring(data)).getroot()
        parse_times.append((time.perf_counter() - start) / iterations)
        start = time.perf_counter()
        for _ in range(iterations):
            for q in compiled:
                q(root)
        query_times.append((time.perf_counter() - start) / iterations)
    found = sum(len(q(root)) for q in compiled)
    print(statistics.median(parse_times), statistics.median(query_times), found, statistics.median(plain_times))


if __name__ == "__main__":
    main()
