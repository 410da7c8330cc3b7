#pragma once
// Inflates a gzip or zlib ("deflate") body piece by piece, refusing to give more than a
// set number of bytes: a body of a megabyte can inflate to gigabytes, and the limit is
// checked on what comes out, before it is kept.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

enum class ContentCoding { gzip, deflate };

class BoundedInflater {
public:
    BoundedInflater(ContentCoding coding, std::size_t max_output);
    ~BoundedInflater();
    BoundedInflater(const BoundedInflater&) = delete;
    BoundedInflater& operator=(const BoundedInflater&) = delete;

    // Inflates `input` and appends the result to `out`. Throws FormatError when the data
    // is not of its coding, or once the output would pass max_output (nothing past the
    // limit is appended).
    void feed(std::string_view input, std::string& out);
    // Whether the compressed stream has ended.
    bool finished() const { return finished_; }
    // Bytes given out so far.
    std::size_t produced() const { return produced_; }

private:
    struct Stream;
    std::unique_ptr<Stream> stream_;
    ContentCoding coding_;
    std::size_t max_output_;
    std::size_t produced_ = 0;
    bool finished_ = false;
    bool started_ = false;
};

} // namespace tolvane
