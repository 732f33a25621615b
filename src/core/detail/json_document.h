// What a parsed Document holds besides its tree: the keys each object was given
// more than once. Objects are identified by the address of their member map, which
// nlohmann-json keeps on the heap, so it stays put when the tree or a value in it is
// moved. Shared by the parser and the readers; written only while parsing.
#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/json.h"

namespace core::json::detail {

// A set of keys that answers lookups by string_view without building a string.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

struct Duplicates {
  // Repeated keys per object. A set, so that an object given many keys twice
  // costs one hash lookup per repeat rather than a walk over the earlier ones.
  std::unordered_map<const nlohmann::json::object_t*, KeySet> by_object;
  // The values given under a repeated key after the first. They are kept alive so
  // that no object inside them frees an address a later object could reuse while
  // `by_object` may still name it.
  std::deque<nlohmann::json> ignored;

  const KeySet* keys_of(const nlohmann::json::object_t* object) const {
    if (by_object.empty()) return nullptr;
    const auto found = by_object.find(object);
    return found == by_object.end() ? nullptr : &found->second;
  }
};

inline bool contains(const KeySet* keys, std::string_view key) {
  return keys != nullptr && keys->find(key) != keys->end();
}

}  // namespace core::json::detail

namespace core::json {

struct Document::Impl {
  nlohmann::json root;
  detail::Duplicates duplicates;
};

// Reaches the private parts of Value and Document from the module's own files.
struct Access {
  using DocumentImpl = Document::Impl;
  static const nlohmann::json& node(Value v) { return *v.node_; }
  static const detail::Duplicates* duplicates(Value v) { return v.duplicates_; }
  static Value make(const nlohmann::json& node, const detail::Duplicates* duplicates) {
    return Value(&node, duplicates);
  }
  static Document make(std::unique_ptr<DocumentImpl> impl) { return Document(std::move(impl)); }
};

}  // namespace core::json
