// XML parts of office packages, parsed by pugixml with no document type
// declaration allowed (so no entity can be defined, let alone expanded), and the
// small walks the converters share. Pure functions; any thread.
#pragma once
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ooxml/package.h"

namespace ooxml {

// The parsed document. An error for malformed XML or a DOCTYPE/ENTITY
// declaration.
Result<std::unique_ptr<pugi::xml_document>> parse_xml(std::string_view bytes);
// The named entry of the package, parsed.
Result<std::unique_ptr<pugi::xml_document>> read_xml(Package& package, std::string_view part);

// A node's name without its namespace prefix ("w:p" -> "p").
std::string_view local_name(const pugi::xml_node& node);
// The value of the attribute whose local name is `name` (any prefix), or "".
std::string_view attribute(const pugi::xml_node& node, std::string_view name);
// The relationship id of an element (the "id" attribute in a namespace, r:id),
// which is not its plain "id" attribute.
std::string_view relationship_id(const pugi::xml_node& node);
// The first child whose local name is `name`.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name);

struct Relationship {
  std::string type;    // the relationship type URI
  std::string target;  // the resolved part name (or the raw target when external)
  bool external = false;
};

// The relationships of `part` by id; empty when it has none or they cannot be read.
std::map<std::string, Relationship> read_relationships(Package& package, std::string_view part);

}  // namespace ooxml
