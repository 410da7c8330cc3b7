#!/usr/bin/env python3
"""The peers of bench_digest: the release-notes digest done in Python, the same extraction
as Tolvane's (the content container, its entries in document order, each entry's text
pieces trimmed and joined, at most 20 entries, each cut after 1000 characters with "…").

    digest_peers.py PEER PAGE RUNS OUT

PEER is one of
    bs4-html.parser   BeautifulSoup (python3-bs4) with Python's own html.parser
    bs4-lxml          BeautifulSoup with the lxml parser (libxml2 builds the tree)
    lxml.html         python3-lxml's lxml.html: libxml2's HTML parser, the container found
                      by a compiled XPath, the entries and their text walked in lxml's C code
Prints the median wall-clock and processor seconds of one digest (decode, parse, extract)
over RUNS; writes the digest to OUT so the caller can check that each peer did the same
work."""
import statistics
import sys
import time

NAMES = ("p", "li", "b", "strong", "i", "u", "h4")
MAX_ENTRIES = 20
ENTRY_LENGTH = 1000
NOT_FOUND = "无法找到主要内容。"


def entry(name, pieces):
    # str.strip() trims the same Unicode white space as the digest does.
    text = "".join(piece.strip() for piece in pieces)
    if len(text) > ENTRY_LENGTH:
        text = text[:ENTRY_LENGTH] + "…"
    return "\n" + text if name in ("h4", "li") else text


def bs4_digest(parser):
    from bs4 import BeautifulSoup

    def digest(data):
        soup = BeautifulSoup(data.decode("utf-8", "replace"), parser)
        container = soup.find("div", class_="entry-content") or soup.find("div", id="content")
        if container is None:
            return NOT_FOUND
        return "\n".join(entry(element.name, element.stripped_strings)
                         for element in container.find_all(NAMES, limit=MAX_ENTRIES))
    return digest


def lxml_digest():
    import lxml.html
    from lxml import etree

    by_class = etree.XPath("(//div[contains(concat(' ', normalize-space(@class), ' '), ' entry-content ')])[1]")
    by_id = etree.XPath("(//div[@id='content'])[1]")

    def digest(data):
        root = lxml.html.document_fromstring(data.decode("utf-8", "replace"))
        found = by_class(root) or by_id(root)
        if not found:
            return NOT_FOUND
        entries = []
        for element in found[0].iterdescendants(*NAMES):
            # itertext() leaves out comments, as the digest does.
            entries.append(entry(element.tag, element.itertext()))
            if len(entries) == MAX_ENTRIES:
                break
        return "\n".join(entries)
    return digest


def main():
    peer, page, runs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    if peer == "lxml.html":
        digest = lxml_digest()
    elif peer in ("bs4-html.parser", "bs4-lxml"):
        digest = bs4_digest(peer[len("bs4-"):])
    else:
        sys.exit(f"digest_peers.py: unknown peer {peer}")
    with open(page, "rb") as f:
        data = f.read()
    wall, processor = [], []
    result = ""
    for _ in range(runs):
        start, start_processor = time.perf_counter(), time.process_time()
        result = digest(data)
        processor.append(time.process_time() - start_processor)
        wall.append(time.perf_counter() - start)
    with open(out, "w", encoding="utf-8") as f:
        f.write(result)
    print(statistics.median(wall), statistics.median(processor))


if __name__ == "__main__":
    main()
