#include "formats/html_nesting.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

namespace tolvane {

namespace {

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

template <std::size_t N> bool one_of(std::string_view name, const std::array<std::string_view, N>& names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 15> void_elements { "area", "base", "br", "col", "embed", "hr", "img", "input",
    "link", "meta", "param", "source", "track", "wbr", "keygen" };
// Elements whose content is text up to their own end tag.
constexpr std::array<std::string_view, 10> raw_text_elements { "script", "style", "textarea", "title", "xmp", "iframe",
    "noembed", "noframes", "noscript", "plaintext" };
// Start tags that close an open paragraph.
constexpr std::array<std::string_view, 31> closes_paragraph { "address", "article", "aside", "blockquote", "center",
    "details", "dialog", "dir", "div", "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3",
    "h4", "h5", "h6", "header", "hgroup", "hr", "main", "menu", "nav", "ol", "p", "pre", "section" };
// Elements that stay active after an implied end and are reopened in the next block.
constexpr std::array<std::string_view, 14> formatting_elements { "a", "b", "big", "code", "em", "font", "i", "nobr",
    "s", "small", "strike", "strong", "tt", "u" };
constexpr std::array<std::string_view, 10> scope_boundaries { "html", "table", "td", "th", "caption", "button",
    "applet", "marquee", "object", "template" };

// The open elements, by name, with a count per name so that "is one open?" costs nothing.
class OpenElements {
public:
    void watch(NestingWatcher* watcher) { watcher_ = watcher; }
    std::size_t depth() const { return names_.size(); }
    void push(std::string name, std::string_view tag)
    {
        ++open_[name];
        names_.push_back(std::move(name));
        if (watcher_)
            watcher_->opened(names_.back(), tag, names_.size());
    }
    // Closes the innermost open `name` and everything inside it, searching down to a
    // scope boundary or one of `stops`; false when there is none to close.
    template <std::size_t N>
    bool close(std::string_view name, const std::array<std::string_view, N>& stops = std::array<std::string_view, N> {})
    {
        const auto count = open_.find(std::string(name));
        if (count == open_.end() || count->second == 0)
            return false;
        for (std::size_t i = names_.size(); i-- > 0;) {
            if (names_[i] == name) {
                while (names_.size() > i)
                    pop();
                return true;
            }
            if (one_of(names_[i], scope_boundaries) || one_of(names_[i], stops))
                return false;
        }
        return false;
    }
    bool close_any(std::string_view name) { return close<0>(name, {}); }

private:
    void pop()
    {
        if (watcher_)
            watcher_->closed(names_.size());
        --open_[names_.back()];
        names_.pop_back();
    }

    std::vector<std::string> names_;
    std::unordered_map<std::string, std::size_t> open_;
    NestingWatcher* watcher_ = nullptr;
};

} // namespace

class NestingCutter::Cutter {
public:
    Cutter(std::string_view html, const NestingLimits& limits)
        : html_(html)
        , limits_(limits)
    {
    }

    // Cuts on from where the last call stopped; true when `watcher` had enough.
    bool run(NestingWatcher* watcher)
    {
        if (out_.html.capacity() == 0) {
            // A watcher usually stops within the first kilobytes: room for the whole page
            // only when the cut is to read all of it.
            out_.html.reserve(watcher ? std::min<std::size_t>(html_.size(), 64 * 1024) : html_.size());
        }
        watcher_ = watcher;
        open_.watch(watcher);
        while (at_ < html_.size() && !out_.ended_early) {
            const std::size_t lt = html_.find('<', at_);
            if (lt == std::string_view::npos) {
                keep_text(html_.size());
                break;
            }
            keep_text(lt);
            markup();
            if (watcher_ && at_ > 0 && html_[at_ - 1] == '>' && watcher_->enough(at_))
                return true;
        }
        watcher_ = nullptr;
        open_.watch(nullptr);
        return false;
    }

    const NestingCut& result() const { return out_; }
    NestingCut take() { return std::move(out_); }
    std::size_t offset() const { return at_; }

private:
    void keep_text(std::size_t end)
    {
        if (watcher_ && end > at_)
            watcher_->text(html_.substr(at_, end - at_));
        keep(end);
    }
    void keep(std::size_t end)
    {
        out_.html.append(html_.substr(at_, end - at_));
        at_ = end;
    }
    void skip(std::size_t end) { at_ = end; }
    std::size_t after(std::string_view what, std::size_t from) const
    {
        const std::size_t found = html_.find(what, from);
        return found == std::string_view::npos ? html_.size() : found + what.size();
    }

    // At a '<': a comment, a declaration, an end tag, a start tag, or a plain '<'.
    void markup()
    {
        const std::string_view rest = html_.substr(at_);
        if (rest.substr(0, 4) == "<!--")
            keep(after("-->", at_ + 4));
        else if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?'))
            keep(after(">", at_));
        else if (rest.size() > 2 && rest[1] == '/' && is_letter(rest[2]))
            end_tag();
        else if (rest.size() > 1 && is_letter(rest[1]))
            start_tag();
        else
            keep(at_ + 1);
    }

    std::string tag_name(std::size_t from) const
    {
        std::size_t end = from;
        while (end < html_.size() && !is_space(html_[end]) && html_[end] != '/' && html_[end] != '>')
            ++end;
        return lower(html_.substr(from, end - from));
    }

    // The end of a start tag, past its '>', with quoted attribute values skipped.
    std::size_t start_tag_end(std::size_t from) const
    {
        char quote = 0;
        for (std::size_t i = from; i < html_.size(); ++i) {
            const char c = html_[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                if (i > 0 && (html_[i - 1] == '=' || is_space(html_[i - 1])))
                    quote = c;
            } else if (c == '>') {
                return i + 1;
            }
        }
        return html_.size();
    }

    void end_tag()
    {
        const std::string name = tag_name(at_ + 2);
        const std::size_t end = after(">", at_);
        // The elements dropped were the deepest, so their end tags come first.
        const auto dropped = dropped_.find(name);
        if (dropped != dropped_.end() && dropped->second > 0) {
            --dropped->second;
            skip(end);
            return;
        }
        if (const auto active = active_formatting_.find(name);
            active != active_formatting_.end() && active->second > 0) {
            --active->second;
            --formatting_;
        }
        open_.close_any(name);
        keep(end);
    }

    void start_tag()
    {
        if (++elements_ > limits_.max_elements) {
            out_.ended_early = true;
            skip(html_.size());
            return;
        }
        std::string name = tag_name(at_ + 1);
        const std::size_t end = start_tag_end(at_ + 1);
        if (one_of(name, void_elements)) {
            keep(end);
            return;
        }
        close_implied(name);
        if (name == "a") {
            // A new link ends the one still active, which is not reopened.
            formatting_ -= active_formatting_[name];
            active_formatting_[name] = 0;
        }
        const bool formatting = one_of(name, formatting_elements);
        if (open_.depth() >= limits_.max_depth || (formatting && formatting_ >= limits_.max_formatting)) {
            ++dropped_[name];
            ++out_.dropped;
            skip(end);
        } else {
            const std::size_t start = at_;
            keep(end);
            if (formatting) {
                ++active_formatting_[name];
                ++formatting_;
            }
            open_.push(name, html_.substr(start, end - start));
            out_.deepest = std::max(out_.deepest, open_.depth());
        }
        if (one_of(name, raw_text_elements)) {
            // The content is text; the element's own end tag follows it.
            const std::size_t close = name == "plaintext" ? html_.size() : find_end_tag(name, at_);
            keep(close);
        }
    }

    void close_implied(std::string_view name)
    {
        static constexpr std::array<std::string_view, 2> lists { "ul", "ol" };
        static constexpr std::array<std::string_view, 1> definition_list { "dl" };
        static constexpr std::array<std::string_view, 1> row { "tr" };
        if (one_of(name, closes_paragraph) || name == "li" || name == "dd" || name == "dt" || name == "table")
            open_.close<0>("p", {});
        if (name == "li")
            open_.close("li", lists);
        if (name == "dd" || name == "dt") {
            open_.close("dd", definition_list);
            open_.close("dt", definition_list);
        }
        if (name == "option")
            open_.close_any("option");
        if (name == "tr") {
            open_.close<0>("td", {});
            open_.close<0>("th", {});
            open_.close<0>("tr", {});
        }
        if (name == "td" || name == "th") {
            open_.close("td", row);
            open_.close("th", row);
        }
        if (name == "a")
            open_.close_any("a");
    }

    std::size_t find_end_tag(const std::string& name, std::size_t from) const
    {
        for (std::size_t i = html_.find("</", from); i != std::string_view::npos; i = html_.find("</", i + 2)) {
            if (lower(html_.substr(i + 2, name.size())) == name)
                return i;
        }
        return html_.size();
    }

    std::string_view html_;
    const NestingLimits limits_;
    NestingWatcher* watcher_ = nullptr;
    std::size_t at_ = 0;
    std::size_t elements_ = 0;
    // Formatting elements opened and not yet closed by their own end tag.
    std::unordered_map<std::string, std::size_t> active_formatting_;
    std::size_t formatting_ = 0;
    OpenElements open_;
    std::unordered_map<std::string, std::size_t> dropped_;
    NestingCut out_;
};

NestingCut cut_deep_nesting(std::string_view html, const NestingLimits& limits)
{
    NestingCutter::Cutter cutter(html, limits);
    cutter.run(nullptr);
    return cutter.take();
}

NestingCutter::NestingCutter(std::string_view html, const NestingLimits& limits)
    : cutter_(std::make_unique<Cutter>(html, limits))
{
}

NestingCutter::~NestingCutter() = default;

bool NestingCutter::cut(NestingWatcher* watcher)
{
    return cutter_->run(watcher);
}

const NestingCut& NestingCutter::result() const
{
    return cutter_->result();
}

std::size_t NestingCutter::offset() const
{
    return cutter_->offset();
}

} // namespace tolvane
