#include "formats/xlsx_structure.h"

#include "formats/xlsx_relationships.h"

namespace tolvane::xlsx {

namespace {

std::string workbook_part_of(const XlsxPackage& package)
{
    std::string part = "xl/workbook.xml";
    for_each_relationship(package, "", [&](const Relationship& relationship) {
        if (!has_kind(relationship, "officeDocument"))
            return true;
        part = relationship.target;
        return false;
    });
    if (!package.has_part(part))
        package.fail("缺少 " + part + "，这不是 Excel 工作簿（可能是其他程序的文档改了扩展名）");
    return part;
}

// The date system and the first sheet's name and relationship id. Only the head of the
// part is read: everything the reader needs comes before the second sheet.
void read_first_sheet_entry(
    const XlsxPackage& package, const std::string& part, WorkbookStructure& structure, std::string& sheet_id)
{
    auto source = package.open_part(part);
    XmlStream xml(*source, package.message("部件 " + part + " "));
    std::string value;
    int depth = 0;
    for (auto event = xml.next(); event != XmlStream::Event::end_of_document; event = xml.next()) {
        if (event == XmlStream::Event::end)
            --depth;
        if (event != XmlStream::Event::start)
            continue;
        const std::string_view name = xml.name();
        ++depth;
        if (depth == 1 && !is(name, "workbook"))
            package.fail("这不是 Excel 工作簿（" + part + " 中没有工作簿），可能是其他文档改了扩展名");
        if (depth == 2 && is(name, "workbookPr") && xml.read_attribute("date1904", value))
            structure.date1904 = value == "1" || value == "true";
        if (depth == 3 && is(name, "sheet")) {
            xml.read_attribute("name", structure.sheet_name);
            xml.read_attribute("id", sheet_id);
            return;
        }
    }
    package.fail("工作簿中没有工作表");
}

} // namespace

WorkbookStructure read_structure(const XlsxPackage& package)
{
    const std::string workbook_part = workbook_part_of(package);
    WorkbookStructure structure;
    std::string sheet_id;
    read_first_sheet_entry(package, workbook_part, structure, sheet_id);

    for_each_relationship(package, workbook_part, [&](const Relationship& relationship) {
        if (relationship.id == sheet_id && structure.sheet_part.empty()) {
            if (!has_kind(relationship, "worksheet"))
                package.fail("第一个工作表 “" + structure.sheet_name + "” 不是普通工作表（可能是图表），无法读取");
            structure.sheet_part = relationship.target;
        } else if (has_kind(relationship, "sharedStrings") && structure.shared_strings_part.empty()) {
            structure.shared_strings_part = relationship.target;
        } else if (has_kind(relationship, "styles") && structure.styles_part.empty()) {
            structure.styles_part = relationship.target;
        }
        return true;
    });
    if (structure.sheet_part.empty() || !package.has_part(structure.sheet_part))
        package.fail("找不到第一个工作表 “" + structure.sheet_name + "” 的内容，文件可能已损坏");
    return structure;
}

} // namespace tolvane::xlsx
