// Reading from a parsed tree: the Value view, error texts, the built-in codecs and
// the one record reader every described record goes through.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "core/detail/json_document.h"
#include "core/detail/json_text.h"
#include "core/json.h"

namespace core::json {
namespace {

using nlohmann::json;

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  // An empty list would give a bare "one of ", so callers deal with that case themselves.
  std::string text;
  if (names.size() == 1) {
    text += '`';
    text += names[0];
    text += '`';
  } else if (names.size() == 2) {
    text += '`';
    text += names[0];
    text += "` or `";
    text += names[1];
    text += '`';
  } else {
    text += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) text += ", ";
      text += '`';
      text += names[i];
      text += '`';
    }
  }
  return text;
}

// The name goes in as it is, without escaping: "missing field" and "id" give "missing field `id`".
std::string quoted_name(std::string_view prefix, std::string_view name) {
  std::string text(prefix);
  text += " `";
  text += name;
  text += '`';
  return text;
}

// Which fields a record has seen. Records rarely have more than 64 fields; the
// vector is only allocated for those that do.
class SeenFields {
 public:
  explicit SeenFields(std::size_t count) {
    // Up to 64 fields use bits 0 to 63 of `few_`; the 65th switches to the vector.
    if (count > 64) many_.resize(count);
  }
  // Whether `many_` is empty doubles as the flag for which storage is in use. `i` has to be below
  // the count given to the constructor, as neither form checks it.
  bool test(std::size_t i) const { return many_.empty() ? ((few_ >> i) & 1u) != 0 : many_[i]; }
  void set(std::size_t i) {
    if (many_.empty()) {
      // The 64-bit one matters: shifting a plain int by 40 would be undefined.
      few_ |= std::uint64_t{1} << i;
    } else {
      many_[i] = true;
    }
  }

 private:
  std::uint64_t few_ = 0;
  std::vector<bool> many_;
};

std::string record_expectation(const detail::RecordEntry& record) {
  std::string text = "struct ";
  text += record.name;
  return text;
}

// Reads the members that are present, then settles the fields that were not seen. Members come in
// the key order of the nlohmann map, not in text order, so with several faults the key order
// decides which is reported. Fields are written to `out` along the way, so after an error it may
// be partly filled.
Status read_record_object(Value value, const json::object_t& members,
                          const detail::RecordEntry& record, void* out) {
  const detail::Duplicates* duplicates = Access::duplicates(value);
  // Looked up once for the whole object. The lookup goes by address, so `members` has to be the
  // parsed object itself and not a copy.
  const detail::KeySet* repeated =
      duplicates == nullptr ? nullptr : duplicates->keys_of(&members);
  SeenFields seen(record.fields.size());
  for (const auto& [key, item] : members) {
    // A linear search by name. The index found is used for `names`, `fields` and `seen` alike, so
    // the first two have to be in the same order.
    std::size_t i = 0;
    while (i < record.names.size() && record.names[i] != key) ++i;
    if (i == record.names.size()) {
      if (record.options.deny_unknown_fields) return error(unknown_field(key, record.names));
      // An ignored key skips the repeat check below as well, so an unknown key that occurs twice
      // is accepted unless unknown fields are denied.
      continue;
    }
    // The duplicates are passed along so that nested records can detect their own repeated keys.
    BV_TRY(record.fields[i].read(Access::make(item, duplicates), out));
    // The first value was read before the repeat is noticed, as a streaming reader
    // would meet them.
    if (detail::contains(repeated, key)) return error(duplicate_field(key));
    seen.set(i);
  }
  // Goes in declaration order, so the first required field that is absent is the one named in the
  // error.
  for (std::size_t i = 0; i < record.fields.size(); ++i) {
    if (seen.test(i)) continue;
    const detail::FieldEntry& f = record.fields[i];
    // Leaves in `out` whatever the caller put there. This is tested before `reset`, so a field
    // with both keeps its existing value.
    if (f.options.default_if_missing) continue;
    if (f.reset != nullptr) {
      f.reset(out);
      continue;
    }
    return error(missing_field(f.name));
  }
  return {};
}

// Matches elements to fields by position. Unlike the object form it does not consult `reset`: a
// field without an element needs `default_if_missing`, or reading fails.
Status read_record_array(Value value, const json::array_t& items, const detail::RecordEntry& record,
                         void* out) {
  const detail::Duplicates* duplicates = Access::duplicates(value);
  const std::size_t count = record.fields.size();
  for (std::size_t i = 0; i < count; ++i) {
    const detail::FieldEntry& f = record.fields[i];
    if (i < items.size()) {
      BV_TRY(f.read(Access::make(items[i], duplicates), out));
    } else if (!f.options.default_if_missing) {
      std::string expected = record_expectation(record);
      expected += " with ";
      expected += std::to_string(count);
      expected += count == 1 ? " element" : " elements";
      // Reports the index of the first required field without an element. With three fields and
      // one element that is normally 1, but 2 if the second field may be missing.
      return error(invalid_length(i, expected));
    }
  }
  // Surplus elements are refused whatever `deny_unknown_fields` says, and only after the known
  // ones have been read into `out`.
  if (items.size() > count) return error(invalid_length(items.size(), "fewer elements in array"));
  return {};
}

}  // namespace

// Keeps a pointer, not a copy, so the node has to outlive the view. Without duplicates information
// is_duplicate() answers false for all keys.
Value::Value(const nlohmann::json& node) : node_(&node), duplicates_(nullptr) {}

Kind Value::kind() const {
  switch (node_->type()) {
    case json::value_t::boolean:
      return Kind::boolean;
    case json::value_t::number_unsigned:
      return Kind::unsigned_integer;
    case json::value_t::number_integer:
      // A tree built in code can hold 5 as a signed integer, while the parser stores it as
      // unsigned. Deciding by sign makes both report the same kind, and signed_integer then
      // implies a negative value.
      return *node_->get_ptr<const json::number_integer_t*>() < 0 ? Kind::signed_integer
                                                                  : Kind::unsigned_integer;
    case json::value_t::number_float:
      return Kind::floating;
    case json::value_t::string:
      return Kind::string;
    case json::value_t::array:
      return Kind::array;
    case json::value_t::object:
      return Kind::object;
    case json::value_t::null:
    case json::value_t::binary:     // never produced by parsing
    case json::value_t::discarded:  // never produced by parsing
      return Kind::null;
  }
  return Kind::null;
}

// A node of another type reads as false, so callers that must tell the two apart check kind()
// first.
bool Value::as_bool() const {
  const auto* b = node_->get_ptr<const json::boolean_t*>();
  return b != nullptr && *b;
}

std::uint64_t Value::as_unsigned() const {
  // Unsigned has to be asked for first. nlohmann counts unsigned numbers as integers too, so the
  // second test would match 2^63 as well, see it as negative and return 0.
  if (const auto* u = node_->get_ptr<const json::number_unsigned_t*>()) return *u;
  if (const auto* i = node_->get_ptr<const json::number_integer_t*>()) {
    return *i < 0 ? 0 : static_cast<std::uint64_t>(*i);
  }
  return 0;
}

std::int64_t Value::as_signed() const {
  if (const auto* i = node_->get_ptr<const json::number_integer_t*>()) return *i;
  if (const auto* u = node_->get_ptr<const json::number_unsigned_t*>()) {
    return *u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(*u);
  }
  return 0;
}

// Integers beyond 2^53 may be rounded. A node that is no number gives 0.
double Value::as_double() const {
  if (const auto* f = node_->get_ptr<const json::number_float_t*>()) return *f;
  // Comes before the signed test for the same reason as in as_unsigned(): a large unsigned number
  // would otherwise turn negative.
  if (const auto* u = node_->get_ptr<const json::number_unsigned_t*>()) {
    return static_cast<double>(*u);
  }
  if (const auto* i = node_->get_ptr<const json::number_integer_t*>()) {
    return static_cast<double>(*i);
  }
  return 0;
}

// The view points into the tree and is valid as long as the string there is unchanged. An empty
// result can mean an empty string or another type.
std::string_view Value::as_string() const {
  const auto* s = node_->get_ptr<const json::string_t*>();
  return s == nullptr ? std::string_view() : std::string_view(*s);
}

// Counts elements or members. A string gives 0, not its length.
std::size_t Value::size() const {
  if (const auto* a = node_->get_ptr<const json::array_t*>()) return a->size();
  if (const auto* o = node_->get_ptr<const json::object_t*>()) return o->size();
  return 0;
}

Value Value::at(std::size_t index) const {
  const auto* items = node_->get_ptr<const json::array_t*>();
  if (items == nullptr || index >= items->size()) {
    static const json missing;  // a misused index reads as null rather than out of bounds
    // The fallback node is static because the view stores its address; a local one would be gone
    // on return.
    return Value(&missing, nullptr);
  }
  return Value(&(*items)[index], duplicates_);
}

// Gives no value for an absent key or a node that is no object. A member that is present but null
// is found, so the two cases can be told apart.
std::optional<Value> Value::find(std::string_view key) const {
  const auto* members = node_->get_ptr<const json::object_t*>();
  if (members == nullptr) return std::nullopt;
  const auto found = members->find(key);
  if (found == members->end()) return std::nullopt;
  return Value(&found->second, duplicates_);
}

// Tells whether the text repeated the key. The tree alone cannot show this, as it holds just the
// first value.
bool Value::is_duplicate(std::string_view key) const {
  const auto* members = node_->get_ptr<const json::object_t*>();
  if (members == nullptr || duplicates_ == nullptr) return false;
  return detail::contains(duplicates_->keys_of(members), key);
}

// Visits in key order. A node that is no object has nothing to visit and counts as success. The
// key passed to `visit` points into the tree.
Status Value::for_each_member(FunctionRef<Status(std::string_view key, Value value)> visit) const {
  const auto* members = node_->get_ptr<const json::object_t*>();
  if (members == nullptr) return {};
  for (const auto& [key, item] : *members) {
    BV_TRY(visit(key, Value(&item, duplicates_)));
  }
  return {};
}

const nlohmann::json& Value::raw() const { return *node_; }

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The move operations and destructor are defaulted here because deleting through the unique_ptr
// needs the complete Impl type. A moved-from document holds no tree, so root() must not be called
// on it.
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

// The view points into the heap object behind `impl_`, so it stays valid when the document is
// moved, but not once that object is destroyed.
Value Document::root() const {
  const detail::Duplicates* duplicates =
      impl_->duplicates.by_object.empty() ? nullptr : &impl_->duplicates;
  return Access::make(impl_->root, duplicates);
}

// Names what was found, for use in error texts. Scalars include their value, as in "integer `5`",
// while arrays and objects give just "sequence" or "map", so a large container does not flood the
// message.
std::string describe(Value found) {
  std::string text;
  switch (found.kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return found.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer:
      return "integer `" + std::to_string(found.as_unsigned()) + "`";
    case Kind::signed_integer:
      return "integer `" + std::to_string(found.as_signed()) + "`";
    case Kind::floating:
      text = "floating point `";
      detail::append_f64(text, found.as_double());
      text += '`';
      return text;
    case Kind::string:
      text = "string ";
      detail::append_quoted(text, found.as_string());
      return text;
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return text;
}

// For a value of the wrong kind, as in "invalid type: null, expected a boolean".
std::string invalid_type(Value found, std::string_view expected) {
  std::string text = "invalid type: ";
  text += describe(found);
  text += ", expected ";
  text += expected;
  return text;
}

// For a value of an acceptable kind that the reader still refuses, such as an integer out of
// range.
std::string invalid_value(Value found, std::string_view expected) {
  std::string text = "invalid value: ";
  text += describe(found);
  text += ", expected ";
  text += expected;
  return text;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  std::string text = "invalid length ";
  text += std::to_string(length);
  text += ", expected ";
  text += expected;
  return text;
}

std::string missing_field(std::string_view name) { return quoted_name("missing field", name); }

std::string duplicate_field(std::string_view name) { return quoted_name("duplicate field", name); }

// For fields a and b, an unknown c gives "unknown field `c`, expected `a` or `b`".
std::string unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  std::string text = quoted_name("unknown field", name);
  text += expected.empty() ? ", there are no fields" : ", expected " + one_of(expected);
  return text;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  std::string text = quoted_name("unknown variant", name);
  text += expected.empty() ? ", there are no variants" : ", expected " + one_of(expected);
  return text;
}

namespace detail {

// `max` is the largest value the caller can hold: with 255, 300 is refused as an invalid value. So
// is a negative number, since its kind is right and just its range is wrong. A floating point
// number is an invalid type even when it is whole, as 1.0 is.
Result<std::uint64_t> read_unsigned(Value value, std::uint64_t max, std::string_view expected) {
  switch (value.kind()) {
    case Kind::unsigned_integer:
      if (value.as_unsigned() > max) return error(invalid_value(value, expected));
      return value.as_unsigned();
    case Kind::signed_integer:
      return error(invalid_value(value, expected));
    default:
      return error(invalid_type(value, expected));
  }
}

// Each kind needs one bound, as signed_integer means negative here. This relies on `min` not being
// above zero and `max` not being below it. With -128 and 127, 200 fails the first test and -129
// the second.
Result<std::int64_t> read_signed(Value value, std::int64_t min, std::int64_t max,
                                 std::string_view expected) {
  switch (value.kind()) {
    case Kind::unsigned_integer:
      if (value.as_unsigned() > static_cast<std::uint64_t>(max)) {
        return error(invalid_value(value, expected));
      }
      return static_cast<std::int64_t>(value.as_unsigned());
    case Kind::signed_integer:
      if (value.as_signed() < min) return error(invalid_value(value, expected));
      return value.as_signed();
    default:
      return error(invalid_type(value, expected));
  }
}

// Returns the position of the name in `names`, so the order of that list has to match what the
// caller maps the index to.
Result<std::size_t> read_variant(Value value, std::span<const std::string_view> names) {
  std::string_view name;
  std::optional<Value> payload;
  switch (value.kind()) {
    case Kind::string:
      name = value.as_string();
      break;
    case Kind::object: {
      // The one-key form {"name": null}.
      if (value.size() != 1) return error(invalid_value(value, "map with a single key"));
      // The size check above makes begin() valid to dereference.
      const auto& member = *Access::node(value).get_ptr<const json::object_t*>()->begin();
      name = member.first;
      payload = Access::make(member.second, Access::duplicates(value));
      break;
    }
    default:
      return error(invalid_type(value, "string or map"));
  }
  std::size_t index = 0;
  while (index < names.size() && names[index] != name) ++index;
  if (index == names.size()) return error(unknown_variant(name, names));
  // Checked after the name, so an unknown name is reported before an unsuitable payload. The
  // string form has no payload and passes.
  if (payload.has_value() && payload->kind() != Kind::null) {
    return error(invalid_type(*payload, "unit"));
  }
  return index;
}

// Chooses the form by node type. An array is accepted only if the record allows it; otherwise it
// ends in the same error as a scalar, such as "invalid type: sequence, expected struct " and the
// record's name.
Status read_record(Value value, const RecordEntry& record, void* out) {
  const json& node = Access::node(value);
  if (const auto* members = node.get_ptr<const json::object_t*>()) {
    return read_record_object(value, *members, record, out);
  }
  if (const auto* items = node.get_ptr<const json::array_t*>()) {
    if (record.options.accept_array) return read_record_array(value, *items, record, out);
  }
  return error(invalid_type(value, record_expectation(record)));
}

}  // namespace detail

Status Codec<bool>::read(Value value, bool& out) {
  if (value.kind() != Kind::boolean) return error(invalid_type(value, "a boolean"));
  out = value.as_bool();
  return {};
}

// Integers are accepted too, since 1 and 1.0 are equally good as a double.
Status Codec<double>::read(Value value, double& out) {
  switch (value.kind()) {
    case Kind::unsigned_integer:
    case Kind::signed_integer:
    case Kind::floating:
      out = value.as_double();
      return {};
    default:
      return error(invalid_type(value, "f64"));
  }
}

Status Codec<float>::read(Value value, float& out) {
  switch (value.kind()) {
    case Kind::unsigned_integer:
    case Kind::signed_integer:
    case Kind::floating: {
      const double d = value.as_double();
      // Halfway between the largest float and the next power of two: from here on a
      // double rounds to infinity. Narrowing such a value is undefined in C++, so
      // infinity is produced here, as peers narrowing the same number do.
      constexpr double overflow = 0x1.ffffffp+127;
      // The comparison includes the halfway point because a tie rounds to even, which here is the
      // power of two and so infinity. 1e39 becomes infinity, while 1e38 is narrowed normally.
      if (d >= overflow) {
        out = std::numeric_limits<float>::infinity();
      } else if (d <= -overflow) {
        out = -std::numeric_limits<float>::infinity();
      } else {
        out = static_cast<float>(d);
      }
      return {};
    }
    default:
      return error(invalid_type(value, "f32"));
  }
}

Status Codec<std::string>::read(Value value, std::string& out) {
  if (value.kind() != Kind::string) return error(invalid_type(value, "a string"));
  // Copies the text, so `out` does not depend on the document staying alive.
  out.assign(value.as_string());
  return {};
}

Status Codec<nlohmann::json>::read(Value value, nlohmann::json& out) {
  // A deep copy of the subtree. Its objects have new addresses, so the repeats recorded for the
  // original are not found through the copy.
  out = Access::node(value);
  return {};
}

}  // namespace core::json
