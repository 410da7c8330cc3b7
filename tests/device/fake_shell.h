#pragma once
// The device's shell for the shell backend's tests: answers commands from a table of
// handlers (the first whose prefix matches), records every command and install in order,
// and keeps the little state the typing steps change (the input method, the focused
// field's text), as a device does.
#include "device/device_shell.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tolvane::test {

class FakeShell final : public DeviceShell {
public:
    FakeShell();

    const std::string& serial() const override { return serial_; }
    std::string run(const std::string& command, std::chrono::milliseconds timeout) override;
    void install(const std::string& apk_path, bool grant) override;

    // Handlers tried before the built-in ones, in order: a command prefix and its answer.
    std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> handlers;
    std::vector<std::string> commands;
    std::vector<std::string> installs;

    // The device's state.
    int sdk = 23;
    bool ime_installed = false;
    bool install_refused = false;
    std::string input_method = "com.android.inputmethod.latin/.LatinIME";
    // The focused field's text, as the dump shows it; nothing: no field has the focus.
    std::optional<std::string> field = std::string("");
    // What `input text` adds to the field, from the argument as sh would pass it; by
    // default the UnicodeIME's decoding when it is selected, else the raw text.
    std::function<std::string(const std::string&)> typed;
    // A switch of the input method takes the focus from the field until a tap on it.
    bool switch_drops_focus = false;
    std::vector<std::string> enabled_methods { "com.android.inputmethod.latin/.LatinIME" };

    // The commands that start with the prefix.
    std::vector<std::string> matching(const std::string& prefix) const;

private:
    std::string dump() const;
    // The field's text while a switch of the input method has taken its focus.
    std::optional<std::string> unfocused_;
    std::string serial_ = "127.0.0.1:7555";
};

// Decodes modified UTF-7 as the UnicodeIME does (for the fake device).
std::string decode_modified_utf7(const std::string& text);
// The single argument of `input text 'ARG'` as sh would pass it.
std::string unquote_sh(const std::string& word);

} // namespace tolvane::test
