#pragma once
// Bounds what an HTML page costs a tree builder, before it sees the page. An HTML5 tree
// builder spends time in proportion to the depth on every tag (its scope checks walk the
// open elements), so a page of a million nested elements costs minutes; it reopens every
// unclosed formatting element (b, i, font, ...) in each new block, so a page of unclosed
// ones grows its tree with the square of their number; and it keeps some 400 bytes per
// element. No real page nests beyond a few dozen, leaves more than a few formatting
// elements open, or holds tens of thousands of elements.
//
// So: start tags that would open an element deeper than max_depth, or a formatting
// element past max_formatting unclosed ones, are dropped with their end tags (the text
// inside stays); after max_elements start tags the page ends. The open elements are
// followed with the common implied ends (a paragraph closed by a block, list items and
// table cells by their siblings), so sloppy but real pages are not cut. Linear in the
// page's size.
#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

struct NestingLimits {
    std::size_t max_depth = 512;
    std::size_t max_formatting = 8;
    std::size_t max_elements = 50000;
};

struct NestingCut {
    std::string html; // the page, with the dropped tags left out
    std::size_t dropped = 0; // start tags dropped
    std::size_t deepest = 0; // the greatest depth of open elements kept
    bool ended_early = false; // the page was cut after max_elements start tags
};

NestingCut cut_deep_nesting(std::string_view html, const NestingLimits& limits = {});

} // namespace tolvane
