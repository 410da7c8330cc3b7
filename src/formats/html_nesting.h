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
//
// The pass is also a tokenizer that others can follow (NestingWatcher): what it keeps,
// element by element, and where it may stop because the rest of the page no longer
// matters to them.
#include <cstddef>
#include <memory>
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

// Told by a cut what it keeps, in order. Elements are named in lower case; depth 1 is the
// outermost open element.
class NestingWatcher {
public:
    virtual ~NestingWatcher() = default;
    // A kept start tag (its whole text, "<div class=x>") opened an element at `depth`.
    // Void elements (br, img, ...) open nothing and are not told.
    virtual void opened(std::string_view name, std::string_view tag, std::size_t depth) = 0;
    // The element open at `depth` closed: by its end tag, or by an end that another tag
    // implies (a paragraph by the next block, everything inside an element by its end).
    virtual void closed(std::size_t depth) = 0;
    // Text between tags (not comments, not the content of script, style and the like).
    virtual void text(std::string_view text) = 0;
    // Asked after each tag, `offset` bytes into the page (just past the tag's '>'): true
    // stops the cut there.
    virtual bool enough(std::size_t offset) = 0;
};

// A cut that can stop where a watcher has enough and go on later.
class NestingCutter {
public:
    explicit NestingCutter(std::string_view html, const NestingLimits& limits = {});
    ~NestingCutter();
    NestingCutter(const NestingCutter&) = delete;
    NestingCutter& operator=(const NestingCutter&) = delete;

    // Cuts on to the page's end, or until `watcher` (if any) has enough: true when it
    // stopped early, at offset().
    bool cut(NestingWatcher* watcher = nullptr);
    // The page cut so far: its first offset() bytes with the dropped tags left out.
    const NestingCut& result() const;
    std::size_t offset() const;

private:
    class Cutter;
    friend NestingCut cut_deep_nesting(std::string_view html, const NestingLimits& limits);
    std::unique_ptr<Cutter> cutter_;
};

} // namespace tolvane
