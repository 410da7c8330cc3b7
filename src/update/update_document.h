#pragma once
// The update document of the product site, /dl/check-for-update-tolvane.json: an object
// whose "versions" array lists the releases, the last one the newest.
#include "platform/error.h"

#include <QByteArray>
#include <QString>

namespace tolvane {

inline constexpr const char* update_document_path = "/dl/check-for-update-tolvane.json";

// The last entry of "versions", every field as text (a numeric file_size in its decimal
// form).
struct UpdateEntry {
    QString version;
    QString release_notes;
    QString file_size;
    QString download_url;
};

// Reads the document. Throws FormatError with the JSON parser's description when the
// body is not JSON, and with a description of what is missing or of the wrong type when
// it is JSON of another shape.
UpdateEntry parse_update_document(const QByteArray& body);

} // namespace tolvane
