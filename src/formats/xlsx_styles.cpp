#include "formats/xlsx_styles.h"

#include "formats/xlsx_number_format.h"
#include "formats/xlsx_text.h"

#include <unordered_map>

namespace tolvane::xlsx {

DateStyles::DateStyles(const XlsxPackage& package, const std::string& part)
{
    if (part.empty() || !package.has_part(part))
        return;
    auto source = package.open_part(part);
    XmlStream xml(*source, package.message("部件 " + part + " "));
    // The two lists may come in either order in hand-made files: the cell formats' number
    // format ids are kept until the custom formats are all known.
    std::unordered_map<int, bool> custom_is_date;
    std::vector<int> format_ids;
    std::string value;
    std::string_view list; // the child of styleSheet that is open
    int depth = 0;
    for (auto event = xml.next(); event != XmlStream::Event::end_of_document; event = xml.next()) {
        if (event == XmlStream::Event::end && --depth == 1)
            list = {};
        if (event != XmlStream::Event::start)
            continue;
        ++depth;
        const std::string_view name = xml.name();
        if (depth == 2 && (is(name, "numFmts") || is(name, "cellXfs"))) {
            list = is(name, "numFmts") ? "numFmts" : "cellXfs";
        } else if (depth == 3 && list == "numFmts" && is(name, "numFmt")) {
            int id = -1;
            if (xml.read_attribute("numFmtId", value) && parse_whole(value, id)) {
                xml.read_attribute("formatCode", value);
                custom_is_date[id] = is_date_format_code(value);
            }
        } else if (depth == 3 && list == "cellXfs" && is(name, "xf")) {
            int id = 0;
            if (xml.read_attribute("numFmtId", value) && !parse_whole(value, id))
                id = 0;
            format_ids.push_back(id);
        }
    }
    is_date_.reserve(format_ids.size());
    for (const int id : format_ids) {
        const auto custom = custom_is_date.find(id);
        is_date_.push_back(custom != custom_is_date.end() ? custom->second : is_builtin_date_format(id));
    }
}

} // namespace tolvane::xlsx
