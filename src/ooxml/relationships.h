// The relationships of a package part (its _rels/<name>.rels part): which parts
// and outside addresses it refers to, by relationship id. Read as a stream, at
// most max_relationships of them (a deck's slides, a workbook's sheets); later
// ones are left out. Blocking (inflates the part); one thread at a time per
// Package.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace ooxml {

class Package;

inline constexpr std::size_t max_relationships = 100'000;

struct Relationship {
  std::string type;    // the relationship type URI
  std::string target;  // the resolved part name (or the raw target when external)
  bool external = false;
};

// The relationships of `part` by id; empty when it has none or they cannot be
// read.
std::map<std::string, Relationship> read_relationships(Package& package, std::string_view part);

// The target of the package's main relationship (officeDocument) that is a
// part, or `fallback` when there is none.
std::string main_part(Package& package, std::string_view fallback);

}  // namespace ooxml
