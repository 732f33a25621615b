// PowerPoint decks: the slides in the deck's order (the presentation's slide
// list; without one, by the number in the part name, so slide10 follows slide2),
// each as "## Slide N" (with its title when it has one), then the text of its
// shapes in document order, one line per paragraph, and its tables.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "office/detail/formats.h"
#include "office/detail/markdown.h"
#include "ooxml/package.h"
#include "ooxml/xml.h"

namespace office::detail {
namespace {

using ooxml::attribute;
using ooxml::child;
using ooxml::local_name;

std::string paragraph_text(const pugi::xml_node& p) {
  std::string out;
  for (const pugi::xml_node& c : p.children()) {
    const std::string_view name = local_name(c);
    if (name == "r" || name == "fld") {
      out += child(c, "t").text().get();
    } else if (name == "br") {
      out += '\n';
    }
  }
  return out;
}

// The paragraphs of a text body, one per line, indented by their level.
std::string body_text(const pugi::xml_node& tx_body) {
  std::string out;
  for (const pugi::xml_node& p : tx_body.children()) {
    if (local_name(p) != "p") continue;
    const std::string text = paragraph_text(p);
    if (text.find_first_not_of(" \n") == std::string::npos) continue;
    if (!out.empty()) out += '\n';
    out += text;
  }
  return out;
}

std::string slide_table(const pugi::xml_node& tbl) {
  std::vector<std::vector<std::string>> rows;
  for (const pugi::xml_node& tr : tbl.children()) {
    if (local_name(tr) != "tr") continue;
    std::vector<std::string> row;
    for (const pugi::xml_node& tc : tr.children()) {
      if (local_name(tc) == "tc") row.push_back(body_text(child(tc, "txBody")));
    }
    rows.push_back(std::move(row));
  }
  return markdown_table(rows);
}

bool is_title(const pugi::xml_node& sp) {
  const std::string_view type = attribute(child(child(child(sp, "nvSpPr"), "nvPr"), "ph"), "type");
  return type == "title" || type == "ctrTitle";
}

void shapes(const pugi::xml_node& tree, std::string& title, std::string& out) {
  for (const pugi::xml_node& node : tree.children()) {
    const std::string_view name = local_name(node);
    if (name == "sp") {
      const std::string text = body_text(child(node, "txBody"));
      if (text.empty()) continue;
      if (title.empty() && is_title(node)) {
        title = text;
        std::replace(title.begin(), title.end(), '\n', ' ');
      } else {
        append_block(out, text);
      }
    } else if (name == "grpSp") {
      shapes(node, title, out);
    } else if (name == "graphicFrame") {
      const pugi::xml_node data = child(child(node, "graphic"), "graphicData");
      if (const pugi::xml_node tbl = child(data, "tbl")) append_block(out, slide_table(tbl));
    }
  }
}

std::size_t slide_number(std::string_view part) {
  const auto slash = part.rfind('/');
  std::string_view file = part.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const auto digits = file.find_first_of("0123456789");
  if (digits == std::string_view::npos) return 0;
  std::size_t n = 0;
  std::from_chars(file.data() + digits, file.data() + file.size(), n);
  return n;
}

std::vector<std::string> slide_parts(ooxml::Package& package, const std::string& main) {
  std::vector<std::string> parts;
  const auto rels = ooxml::read_relationships(package, main);
  if (auto doc = ooxml::read_xml(package, main)) {
    const pugi::xml_node list = child(child(**doc, "presentation"), "sldIdLst");
    for (const pugi::xml_node& id : list.children()) {
      const auto rel = rels.find(std::string(ooxml::relationship_id(id)));
      if (rel != rels.end() && package.find(rel->second.target))
        parts.push_back(rel->second.target);
    }
  }
  if (!parts.empty()) return parts;
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const auto name = package.entry_name(i);
    if (name && name->starts_with("ppt/slides/slide") && name->ends_with(".xml")) {
      parts.push_back(*name);
    }
  }
  std::stable_sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
    return slide_number(a) < slide_number(b);
  });
  return parts;
}

}  // namespace

Result<std::string> pptx_to_markdown(ooxml::Package& package) {
  std::string main = "ppt/presentation.xml";
  for (const auto& [id, rel] : ooxml::read_relationships(package, "")) {
    if (rel.type.ends_with("/officeDocument") && !rel.external) main = rel.target;
  }
  const auto parts = slide_parts(package, main);
  if (parts.empty() && !package.find(main)) return error("the package holds no presentation");
  std::string out;
  std::size_t number = 0;
  for (const auto& part : parts) {
    ++number;
    BV_ASSIGN_OR_RETURN(const auto doc, ooxml::read_xml(package, part));
    const pugi::xml_node tree = child(child(child(*doc, "sld"), "cSld"), "spTree");
    std::string title;
    std::string body;
    shapes(tree, title, body);
    append_block(out, title.empty() ? fmt::format("## Slide {}", number)
                                    : fmt::format("## Slide {}: {}", number, title));
    append_block(out, body);
  }
  return out;
}

}  // namespace office::detail
