#pragma once
// The package's relationships: which part a workbook's or a part's reference points to.
// Relationship parts are streamed and only what the caller keeps is held, so a part made
// huge costs time in proportion to its size and no memory.
#include "formats/xlsx_package.h"

#include <functional>
#include <string>

namespace tolvane::xlsx {

struct Relationship {
    std::string id;
    std::string type; // the full type URI
    std::string target; // resolved to a part name ("xl/worksheets/sheet1.xml")
};

// "xl/_rels/workbook.xml.rels" for "xl/workbook.xml"; "_rels/.rels" for the package ("").
std::string relationships_part_of(const std::string& part);

// A relationship's target, relative to the folder of its source part (or absolute with a
// leading "/"), as a part name with "." and ".." steps taken.
std::string resolve_target(const std::string& source_part, std::string_view target);

// Whether a relationship type URI ends with "/{kind}" ("worksheet", "sharedStrings", ...).
bool has_kind(const Relationship& relationship, std::string_view kind);

// Calls `visit` for each internal relationship of `source_part`, in the part's order,
// until it returns false. A source without a relationship part has none.
void for_each_relationship(
    const XlsxPackage& package, const std::string& source_part, const std::function<bool(const Relationship&)>& visit);

} // namespace tolvane::xlsx
