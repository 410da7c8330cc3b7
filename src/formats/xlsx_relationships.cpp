#include "formats/xlsx_relationships.h"

#include <vector>

namespace tolvane::xlsx {

namespace {

std::string folder_of(const std::string& part)
{
    const auto slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

} // namespace

std::string relationships_part_of(const std::string& part)
{
    const std::string folder = folder_of(part);
    return folder + "_rels/" + part.substr(folder.size()) + ".rels";
}

std::string resolve_target(const std::string& source_part, std::string_view target)
{
    std::string joined;
    if (!target.empty() && target[0] == '/')
        joined = target.substr(1);
    else
        joined = folder_of(source_part) + std::string(target);
    std::vector<std::string_view> steps;
    std::string_view rest(joined);
    while (true) {
        const auto slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        if (step == "..") {
            if (!steps.empty())
                steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string out;
    for (const auto step : steps) {
        if (!out.empty())
            out += '/';
        out += step;
    }
    return out;
}

bool has_kind(const Relationship& relationship, std::string_view kind)
{
    const std::string_view type(relationship.type);
    return type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind
        && type[type.size() - kind.size() - 1] == '/';
}

void for_each_relationship(
    const XlsxPackage& package, const std::string& source_part, const std::function<bool(const Relationship&)>& visit)
{
    const std::string part = relationships_part_of(source_part);
    if (!package.has_part(part))
        return;
    auto source = package.open_part(part, package.limits().max_structure_part_size);
    XmlStream xml(*source, package.message("部件 " + part + " "));
    Relationship relationship;
    std::string mode;
    std::string target;
    int depth = 0;
    for (auto event = xml.next(); event != XmlStream::Event::end_of_document; event = xml.next()) {
        if (event == XmlStream::Event::end)
            --depth;
        if (event != XmlStream::Event::start)
            continue;
        ++depth;
        if (depth != 2 || !is(xml.name(), "Relationship"))
            continue;
        if (xml.read_attribute("TargetMode", mode) && mode == "External")
            continue;
        xml.read_attribute("Id", relationship.id);
        xml.read_attribute("Type", relationship.type);
        xml.read_attribute("Target", target);
        relationship.target = resolve_target(source_part, target);
        if (!visit(relationship))
            return;
    }
}

} // namespace tolvane::xlsx
