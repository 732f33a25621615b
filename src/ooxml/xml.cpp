#include "ooxml/xml.h"

#include <fmt/format.h>

namespace ooxml {

Result<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view bytes) {
  // Office parts never carry a document type declaration; refusing one outright
  // keeps entity definitions (and their expansion) out of reach.
  if (bytes.find("<!DOCTYPE") != std::string_view::npos ||
      bytes.find("<!ENTITY") != std::string_view::npos) {
    return error("XML document type declarations are not allowed");
  }
  auto doc = std::make_unique<pugi::xml_document>();
  const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
  const pugi::xml_parse_result parsed =
      doc->load_buffer(bytes.data(), bytes.size(), options, pugi::encoding_auto);
  if (!parsed) {
    return error(fmt::format("malformed XML at byte {}: {}", parsed.offset, parsed.description()));
  }
  return doc;
}

Result<std::unique_ptr<pugi::xml_document>> read_xml(Package& package, std::string_view part) {
  BV_ASSIGN_OR_RETURN(const std::string bytes, package.read(part));
  auto doc = parse_xml(bytes);
  if (!doc) return error(fmt::format("{}: {}", part, doc.error()));
  return doc;
}

std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string_view attribute(const pugi::xml_node& node, std::string_view name) {
  for (const pugi::xml_attribute& a : node.attributes()) {
    std::string_view n = a.name();
    const auto colon = n.find(':');
    if (colon != std::string_view::npos) n = n.substr(colon + 1);
    if (n == name) return a.value();
  }
  return {};
}

std::string_view relationship_id(const pugi::xml_node& node) {
  for (const pugi::xml_attribute& a : node.attributes()) {
    const std::string_view n = a.name();
    const auto colon = n.find(':');
    if (colon != std::string_view::npos && n.substr(colon + 1) == "id") return a.value();
  }
  return {};
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name) {
  for (const pugi::xml_node& c : node.children()) {
    if (c.type() == pugi::node_element && local_name(c) == name) return c;
  }
  return {};
}

std::map<std::string, Relationship> read_relationships(Package& package, std::string_view part) {
  std::map<std::string, Relationship> out;
  auto doc = read_xml(package, relationships_part(part));
  if (!doc) return out;
  const std::string folder = part_folder(part);
  for (const pugi::xml_node& rel : child(**doc, "Relationships").children()) {
    if (local_name(rel) != "Relationship") continue;
    Relationship r;
    r.type = attribute(rel, "Type");
    r.external = attribute(rel, "TargetMode") == "External";
    const std::string_view target = attribute(rel, "Target");
    r.target = r.external ? std::string(target) : resolve_target(folder, target);
    out.emplace(std::string(attribute(rel, "Id")), std::move(r));
  }
  return out;
}

}  // namespace ooxml
