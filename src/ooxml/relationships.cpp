#include "ooxml/relationships.h"

#include "ooxml/package.h"
#include "ooxml/xml.h"

namespace ooxml {
namespace {

class RelationshipsReader final : public XmlHandler {
 public:
  RelationshipsReader(std::string folder, std::map<std::string, Relationship>& out)
      : folder_(std::move(folder)), out_(out) {}

  bool on_start(const XmlElement& e) override {
    if (e.depth() != 2 || e.local_name() != "Relationship") return true;
    Relationship r;
    r.type = e.attribute("Type");
    r.external = e.attribute("TargetMode") == "External";
    const std::string_view target = e.attribute("Target");
    r.target = r.external ? std::string(target) : resolve_target(folder_, target);
    out_.emplace(std::string(e.attribute("Id")), std::move(r));
    return out_.size() < max_relationships;
  }
  bool on_end(std::string_view, std::size_t) override { return true; }
  bool on_text(std::string_view) override { return true; }

 private:
  std::string folder_;
  std::map<std::string, Relationship>& out_;
};

}  // namespace

std::map<std::string, Relationship> read_relationships(Package& package, std::string_view part) {
  std::map<std::string, Relationship> out;
  const std::string rels = relationships_part(part);
  if (!package.find(rels)) return out;
  RelationshipsReader reader(part_folder(part), out);
  if (!read_xml(package, rels, reader).has_value()) out.clear();
  return out;
}

std::string main_part(Package& package, std::string_view fallback) {
  for (const auto& [id, rel] : read_relationships(package, "")) {
    if (rel.type.ends_with("/officeDocument") && !rel.external) return rel.target;
  }
  return std::string(fallback);
}

}  // namespace ooxml
