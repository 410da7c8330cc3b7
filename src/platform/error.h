#pragma once
// The one exception family of the program. Every failure that the system's own failure
// handling catches is a tolvane::Error (or derived); what() is fit for the "{error}" of
// the Chinese texts shown to the operator.
#include <stdexcept>
#include <string>

namespace tolvane {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

// A file could not be read, created or written; the message holds the system's
// description and the path.
class FileError : public Error {
public:
    using Error::Error;
};

// Input (a workbook, a configuration file, a page) that cannot be understood.
class FormatError : public Error {
public:
    using Error::Error;
};

// The device layer's failures live in device/device_errors.h.

} // namespace tolvane
