// Word documents: the body of the main document part in order. Paragraph styles
// give the headings (by the style's name "heading N" or "Title", its id
// "HeadingN", or an outline level), list paragraphs become Markdown list items
// ("1." where the numbering part gives the level a number format, "-" for
// bullets), and tables become Markdown tables.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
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

// Heading level by style id, from the styles part: 0 for no heading.
std::map<std::string, int> heading_styles(ooxml::Package& package, const std::string& main) {
  std::map<std::string, int> levels;
  std::string styles_part;
  for (const auto& [id, rel] : ooxml::read_relationships(package, main)) {
    if (rel.type.ends_with("/styles")) styles_part = rel.target;
  }
  if (styles_part.empty()) return levels;
  auto doc = ooxml::read_xml(package, styles_part);
  if (!doc) return levels;
  for (const pugi::xml_node& style : child(**doc, "styles").children()) {
    if (local_name(style) != "style") continue;
    std::string name(attribute(child(style, "name"), "val"));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    int level = 0;
    if (name == "title") {
      level = 1;
    } else if (name.size() == 9 && name.starts_with("heading ") && name[8] >= '1' &&
               name[8] <= '9') {
      level = name[8] - '0';
    }
    if (level > 0) levels[std::string(attribute(style, "styleId"))] = level;
  }
  return levels;
}

// Whether a list level is numbered (any format but bullets), by numId and
// level, from the numbering part.
using NumberedLevels = std::map<std::pair<std::string, int>, bool>;

NumberedLevels numbered_levels(ooxml::Package& package, const std::string& main) {
  NumberedLevels out;
  std::string part;
  for (const auto& [id, rel] : ooxml::read_relationships(package, main)) {
    if (rel.type.ends_with("/numbering")) part = rel.target;
  }
  if (part.empty()) return out;
  auto doc = ooxml::read_xml(package, part);
  if (!doc) return out;
  const pugi::xml_node numbering = child(**doc, "numbering");
  std::map<std::string, std::map<int, bool>> abstract;
  for (const pugi::xml_node& a : numbering.children()) {
    if (local_name(a) != "abstractNum") continue;
    auto& levels = abstract[std::string(attribute(a, "abstractNumId"))];
    for (const pugi::xml_node& lvl : a.children()) {
      if (local_name(lvl) != "lvl") continue;
      const std::string_view ilvl = attribute(lvl, "ilvl");
      const std::string_view format = attribute(child(lvl, "numFmt"), "val");
      if (ilvl.size() == 1 && ilvl[0] >= '0' && ilvl[0] <= '8') {
        levels[ilvl[0] - '0'] = !format.empty() && format != "bullet" && format != "none";
      }
    }
  }
  for (const pugi::xml_node& num : numbering.children()) {
    if (local_name(num) != "num") continue;
    const auto found = abstract.find(std::string(attribute(child(num, "abstractNumId"), "val")));
    if (found == abstract.end()) continue;
    for (const auto& [level, numbered] : found->second) {
      out[{std::string(attribute(num, "numId")), level}] = numbered;
    }
  }
  return out;
}

int heading_level(const pugi::xml_node& ppr, const std::map<std::string, int>& styles) {
  const std::string style(attribute(child(ppr, "pStyle"), "val"));
  if (const auto found = styles.find(style); found != styles.end()) return found->second;
  if (style == "Title") return 1;
  if (style.size() == 8 && style.starts_with("Heading") && style[7] >= '1' && style[7] <= '9') {
    return style[7] - '0';
  }
  const std::string_view outline = attribute(child(ppr, "outlineLvl"), "val");
  if (outline.size() == 1 && outline[0] >= '0' && outline[0] <= '8') return outline[0] - '0' + 1;
  return 0;
}

// The visible text under a node: runs' text, tabs as spaces, breaks as line
// feeds; deleted text, field instructions and the fallback copies of
// alternate content are left out.
void collect_text(const pugi::xml_node& node, std::string& out) {
  for (const pugi::xml_node& c : node.children()) {
    if (c.type() != pugi::node_element) continue;
    const std::string_view name = local_name(c);
    if (name == "t") {
      out += c.text().get();
    } else if (name == "tab" || name == "ptab") {
      out += ' ';
    } else if (name == "br" || name == "cr") {
      out += '\n';
    } else if (name == "noBreakHyphen") {
      out += '-';
    } else if (name == "del" || name == "delText" || name == "instrText" || name == "Fallback" ||
               name == "pPr" || name == "rPr" || name == "tbl") {
      continue;
    } else {
      collect_text(c, out);
    }
  }
}

struct Context {
  std::map<std::string, int> heading_styles;
  NumberedLevels numbered;
};

std::string paragraph(const pugi::xml_node& p, const Context& context, bool& is_list_item) {
  const auto& styles = context.heading_styles;
  std::string text;
  collect_text(p, text);
  const pugi::xml_node ppr = child(p, "pPr");
  is_list_item = false;
  if (text.find_first_not_of(" \n") == std::string::npos) return {};
  if (const int level = heading_level(ppr, styles); level > 0) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return std::string(static_cast<std::size_t>(std::min(level, 6)), '#') + " " + text;
  }
  if (const pugi::xml_node num = child(ppr, "numPr")) {
    is_list_item = true;
    const std::string_view ilvl = attribute(child(num, "ilvl"), "val");
    const int depth = ilvl.size() == 1 && ilvl[0] >= '0' && ilvl[0] <= '8' ? ilvl[0] - '0' : 0;
    const auto level =
        context.numbered.find({std::string(attribute(child(num, "numId"), "val")), depth});
    const bool numbered = level != context.numbered.end() && level->second;
    return std::string(static_cast<std::size_t>(depth) * 3, ' ') + (numbered ? "1. " : "- ") + text;
  }
  return text;
}

std::string table(const pugi::xml_node& tbl) {
  std::vector<std::vector<std::string>> rows;
  for (const pugi::xml_node& tr : tbl.children()) {
    if (local_name(tr) != "tr") continue;
    std::vector<std::string> row;
    for (const pugi::xml_node& tc : tr.children()) {
      if (local_name(tc) != "tc") continue;
      std::string cell;
      for (const pugi::xml_node& p : tc.children()) {
        std::string part;
        if (local_name(p) == "p") {
          collect_text(p, part);
        } else if (local_name(p) == "tbl") {
          collect_text(p, part);  // a nested table reads as its text
        }
        if (part.empty()) continue;
        if (!cell.empty()) cell += ' ';
        cell += part;
      }
      row.push_back(std::move(cell));
    }
    rows.push_back(std::move(row));
  }
  return markdown_table(rows);
}

void body_blocks(const pugi::xml_node& parent, const Context& context, std::string& out,
                 bool& last_was_list) {
  for (const pugi::xml_node& node : parent.children()) {
    const std::string_view name = local_name(node);
    if (name == "p") {
      bool list_item = false;
      const std::string text = paragraph(node, context, list_item);
      if (text.empty()) continue;
      if (list_item && last_was_list) {
        out += '\n';
        out += text;
      } else {
        append_block(out, text);
      }
      last_was_list = list_item;
    } else if (name == "tbl") {
      append_block(out, table(node));
      last_was_list = false;
    } else if (name == "sdt") {
      body_blocks(child(node, "sdtContent"), context, out, last_was_list);
    }
  }
}

}  // namespace

Result<std::string> docx_to_markdown(ooxml::Package& package) {
  std::string main = "word/document.xml";
  for (const auto& [id, rel] : ooxml::read_relationships(package, "")) {
    if (rel.type.ends_with("/officeDocument") && !rel.external) main = rel.target;
  }
  BV_ASSIGN_OR_RETURN(const auto doc, ooxml::read_xml(package, main));
  const pugi::xml_node body = child(child(*doc, "document"), "body");
  if (!body) return error("the document part has no body");
  const Context context{heading_styles(package, main), numbered_levels(package, main)};
  std::string out;
  bool last_was_list = false;
  body_blocks(body, context, out, last_was_list);
  return out;
}

}  // namespace office::detail
