#!/usr/bin/env python3
"""Finds the main window's button row (停止/重启, 保存, 开始: buttons filled with the window's
green) in a screenshot, so that a script can click a button as an operator would.

  button-row.py SCREENSHOT.ppm            prints "x y" of each button's centre, left to right

The screenshot is a binary PPM (P6, as xwdtopnm writes it, 8 or 16 bits a sample). Qt draws the widgets of a window
itself, with no window of their own to find, hence the picture. The row is the lowest band
of rows crossed by three or more green runs as wide as a button; exit 1 when there is none.
"""
import sys

GREEN = (0x4C, 0xAF, 0x50)
MIN_WIDTH, MAX_WIDTH = 60, 300  # a button, not the tab pane's border
MIN_HEIGHT = 15
MAX_GAP = 30


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, pos = [], 0
    # A picture cut short (the X server not ready yet) is no picture: exit 1, never a wait.
    while len(fields) < 4:
        while pos < len(data) and data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.find(b"\n", pos)
            if pos < 0:
                sys.exit(1)
            continue
        end = pos
        while end < len(data) and not data[end:end + 1].isspace():
            end += 1
        if end == pos or end == len(data):
            sys.exit(1)
        fields.append(data[pos:end])
        pos = end
    width, height, maxval = int(fields[1]), int(fields[2]), int(fields[3])
    if fields[0] != b"P6" or maxval not in (255, 65535):
        sys.exit("button-row.py: not a binary PPM of 8 or 16 bits a sample")
    if maxval == 255:
        return width, height, data[pos + 1:pos + 1 + width * height * 3]
    # xwdtopnm writes 16 bits a sample; the high bytes are the screen's 8-bit values.
    return width, height, data[pos + 1:pos + 1 + width * height * 6:2]


def green_runs(row, width):
    """(start, end) of the runs of the button green in one row of pixels."""
    runs, start = [], None
    for x in range(width + 1):
        green = x < width and tuple(row[3 * x:3 * x + 3]) == GREEN
        if green and start is None:
            start = x
        elif not green and start is not None:
            if MIN_WIDTH <= x - start <= MAX_WIDTH:
                runs.append((start, x))
            start = None
    return runs


def main():
    width, height, pixels = read_ppm(sys.argv[1])
    rows = {}  # y: the button runs of the rows crossed by three or more
    for y in range(height):
        runs = green_runs(pixels[3 * width * y:3 * width * (y + 1)], width)
        if len(runs) >= 3:
            rows[y] = runs
    # Bands of such rows; the labels cut the runs of the rows they cross, hence the gaps.
    bands = []
    for y in sorted(rows):
        if bands and y - bands[-1][-1] <= MAX_GAP:
            bands[-1].append(y)
        else:
            bands.append([y])
    bands = [b for b in bands if b[-1] - b[0] + 1 >= MIN_HEIGHT]
    if not bands:
        sys.exit(1)
    # The band's first row is above the labels, so its runs span the buttons.
    band = bands[-1]
    y = (band[0] + band[-1]) // 2
    for start, end in rows[band[0]]:
        print((start + end) // 2, y)


if __name__ == "__main__":
    main()
