// Strict JSON for every reader and writer of the system: IPC arguments, stored
// records, settings files and peer replies. nlohmann-json holds the parsed tree.
//
// parse() turns text into a Document and remembers, per object, the keys given more
// than once (the first value is kept). Its errors carry a position: "trailing
// characters at line 1 column 4". Records (structs) are described once by a field
// table and read with read<T>() or written with write<T>(); their errors use the
// wording the rest of the system quotes ("missing field `id`", "duplicate field
// `id`", "invalid type: integer `7`, expected a string", "invalid value: integer
// `-1`, expected u32"), innermost error only, without a path or a position.
//
// Pure computation: no thread affinity, no blocking, nothing thrown. A Document and
// its Values may be read from several threads at once; a Value must not outlive the
// Document (or the nlohmann tree) it looks into.
//
//   struct Segment {
//     std::string id;
//     std::int64_t timestamp = 0;
//     std::optional<std::string> speaker_tag;
//     bool is_resume_divider = false;
//   };
//   // Found by argument-dependent lookup: declare it next to the struct.
//   constexpr auto json_record(core::json::Tag<Segment>) {
//     using core::json::field;
//     return core::json::record<Segment>(
//         "Segment", {.deny_unknown_fields = false, .accept_array = true},
//         field<&Segment::id>("id"), field<&Segment::timestamp>("timestamp"),
//         field<&Segment::speaker_tag>("speakerTag", {.skip_if_none = true}),
//         field<&Segment::is_resume_divider>("isResumeDivider", {.default_if_missing = true}));
//   }
//   Result<Segment> s = core::json::read_text<Segment>(R"({"id":"a","timestamp":1})");
//   std::string text = core::json::write(*s);  // {"id":"a","timestamp":1,"isResumeDivider":false}
//
// Enums read and write one of a table of names:
//   constexpr auto json_enum(core::json::Tag<Mode>) {
//     return core::json::enum_names<Mode>({{Mode::live, "live"}, {Mode::replay, "replay"}});
//   }
// Other types get a Codec specialisation (read and write below); bool, the integer
// types, float, double, std::string, std::optional, std::vector, std::map with string
// keys and nlohmann::json (any value, kept as is) are built in and compose.
#pragma once
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"

namespace core::json {

namespace detail {
struct Duplicates;
}  // namespace detail

// A non-owning reference to something callable, for visitors that are only used
// during the call they are passed to.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
 public:
  template <class F>
  requires(!std::same_as<std::remove_cvref_t<F>, FunctionRef> &&
           std::is_invocable_r_v<R, F&, Args...>)
      FunctionRef(F&& f)  // NOLINT(google-explicit-constructor): lambdas convert implicitly
      : object_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* object, Args... args) -> R {
          return (*static_cast<std::remove_reference_t<F>*>(object))(std::forward<Args>(args)...);
        }) {}
  R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

 private:
  void* object_;
  R (*call_)(void*, Args...);
};

enum class Kind : std::uint8_t {
  null,
  boolean,
  unsigned_integer,  // an integer >= 0 that fits 64 bits unsigned
  signed_integer,    // a negative integer that fits 64 bits signed
  floating,          // any other number, including integers too large for 64 bits
  string,
  array,
  object,
};

// A read-only view of one value of a parsed Document, or of an nlohmann tree built
// elsewhere (which then has no record of duplicate keys). Cheap to copy.
class Value {
 public:
  explicit Value(const nlohmann::json& node);

  Kind kind() const;
  // The accessors answer false, 0, 0.0 or "" when the kind does not match.
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_double() const;  // any number
  std::string_view as_string() const;
  // Elements of an array or members of an object; 0 for anything else.
  std::size_t size() const;
  // The element at `index` of an array; index < size().
  Value at(std::size_t index) const;
  // The member under `key` of an object (the first one given, when repeated).
  std::optional<Value> find(std::string_view key) const;
  // Whether the object held `key` more than once.
  bool is_duplicate(std::string_view key) const;
  // Visits an object's members in ascending byte order of their keys and stops at
  // the first error, which it returns.
  Status for_each_member(FunctionRef<Status(std::string_view key, Value value)> visit) const;
  // The underlying tree, for callers that keep a value as it is.
  const nlohmann::json& raw() const;

 private:
  friend class Document;
  friend struct Access;
  Value(const nlohmann::json* node, const detail::Duplicates* duplicates)
      : node_(node), duplicates_(duplicates) {}

  const nlohmann::json* node_;
  const detail::Duplicates* duplicates_;  // null when nothing was repeated
};

// A parsed text: the tree and the keys each of its objects held more than once.
// Move-only; Values taken from it stay valid when it is moved.
class Document {
 public:
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  Value root() const;

 private:
  friend struct Access;
  struct Impl;
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Parses one JSON value, with optional whitespace around it. Nesting deeper than
// 127 arrays or objects is refused ("recursion limit exceeded at ..."), as is a
// string that is not valid UTF-8.
Result<Document> parse(std::string_view text);

// How a value is described in type errors: "null", "boolean `true`", "integer `7`",
// "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string describe(Value found);

// Error texts, for hand-written readers; the record reader uses the same ones.
std::string invalid_type(Value found, std::string_view expected);
std::string invalid_value(Value found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_field(std::string_view name, std::span<const std::string_view> expected);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> expected);

enum class Style {
  compact,  // no whitespace at all
  pretty,   // one member or element per line, two spaces per level, no final newline
};

// Appends `text` as a JSON string in double quotes: quote, backslash and control
// characters escaped (\n, \t, \u001b ...), each ill-formed UTF-8 sequence replaced
// by U+FFFD, so the result is valid JSON whatever bytes `text` holds.
void append_string(std::string& out, std::string_view text);

// Builds JSON text. Keys are written in the order given; strings with invalid
// UTF-8 get U+FFFD in place of each bad sequence; integers stay integers and
// non-finite floats become null. The caller keeps calls balanced.
class Writer {
 public:
  explicit Writer(Style style = Style::compact);

  void null();
  void boolean(bool b);
  void unsigned_integer(std::uint64_t n);
  void signed_integer(std::int64_t n);
  void floating(double d);   // shortest text that reads back the same: 1.0, 0.1, 1e16
  void floating32(float f);  // shortest for a 32-bit float: 0.1 for 0.1f
  void string(std::string_view text);
  void begin_object();
  void key(std::string_view name);  // then exactly one value
  void end_object();
  void begin_array();
  void end_array();
  // A whole tree; object members in the tree's (ascending byte) order.
  void tree(const nlohmann::json& root);

  // The text written so far; the writer is empty afterwards.
  std::string take();

 private:
  void before_value();
  void next_item();
  void newline_and_indent(std::size_t depth);

  std::string out_;
  Style style_;
  std::vector<bool> has_items_;  // per open container: whether it holds something yet
  bool after_key_ = false;
};

// ---------------------------------------------------------------------------------
// Codecs: how a C++ type is read from a Value and written to a Writer.
//
//   template <> struct core::json::Codec<MyType> {
//     static Status read(Value value, MyType& out);   // out starts default-constructed
//     static void write(Writer& writer, const MyType& in);
//   };
// A hand-written read reports its own expectation, e.g.
// error(invalid_type(value, "a speaker tag")).
template <class T>
struct Codec;  // not defined for types with no codec

// Names a type to the record and enum tables, which are found by argument-dependent
// lookup of json_record(Tag<T>) and json_enum(Tag<T>).
template <class T>
struct Tag {};

namespace detail {

template <class T>
inline constexpr bool is_optional = false;
template <class T>
inline constexpr bool is_optional<std::optional<T>> = true;

template <class T>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
  using Class = C;
  using Type = M;
};

template <class T>
concept has_record = requires {
  json_record(Tag<T>{});
};
template <class T>
concept has_enum_names = std::is_enum_v<T> && requires {
  json_enum(Tag<T>{});
};
template <class T>
concept integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                  !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                  !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;

Result<std::uint64_t> read_unsigned(Value value, std::uint64_t max, std::string_view expected);
Result<std::int64_t> read_signed(Value value, std::int64_t min, std::int64_t max,
                                 std::string_view expected);
// The index in `names` of the variant a value names, or the error.
Result<std::size_t> read_variant(Value value, std::span<const std::string_view> names);

template <class T>
constexpr std::string_view integer_name() {
  constexpr bool is_signed = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1:
      return is_signed ? "i8" : "u8";
    case 2:
      return is_signed ? "i16" : "u16";
    case 4:
      return is_signed ? "i32" : "u32";
    default:
      return is_signed ? "i64" : "u64";
  }
}

}  // namespace detail

template <>
struct Codec<bool> {
  static Status read(Value value, bool& out);
  static void write(Writer& writer, bool in) { writer.boolean(in); }
};

template <detail::integer T>
struct Codec<T> {
  static_assert(sizeof(T) <= 8, "integers up to 64 bits");
  static Status read(Value value, T& out) {
    constexpr std::string_view name = detail::integer_name<T>();
    if constexpr (std::is_signed_v<T>) {
      BV_ASSIGN_OR_RETURN(const std::int64_t v,
                          detail::read_signed(value, std::numeric_limits<T>::min(),
                                              std::numeric_limits<T>::max(), name));
      out = static_cast<T>(v);
    } else {
      BV_ASSIGN_OR_RETURN(const std::uint64_t v,
                          detail::read_unsigned(value, std::numeric_limits<T>::max(), name));
      out = static_cast<T>(v);
    }
    return {};
  }
  static void write(Writer& writer, T in) {
    if constexpr (std::is_signed_v<T>) {
      writer.signed_integer(in);
    } else {
      writer.unsigned_integer(in);
    }
  }
};

// Any number; a 64-bit value out of a float's range becomes an infinity.
template <>
struct Codec<double> {
  static Status read(Value value, double& out);
  static void write(Writer& writer, double in) { writer.floating(in); }
};
template <>
struct Codec<float> {
  static Status read(Value value, float& out);
  static void write(Writer& writer, float in) { writer.floating32(in); }
};

template <>
struct Codec<std::string> {
  static Status read(Value value, std::string& out);
  static void write(Writer& writer, const std::string& in) { writer.string(in); }
};

// Any JSON value, kept as it is (duplicate keys inside it are not refused).
template <>
struct Codec<nlohmann::json> {
  static Status read(Value value, nlohmann::json& out);
  static void write(Writer& writer, const nlohmann::json& in) { writer.tree(in); }
};

// null (or, in a record, a missing key) is none.
template <class T>
struct Codec<std::optional<T>> {
  static Status read(Value value, std::optional<T>& out) {
    if (value.kind() == Kind::null) {
      out.reset();
      return {};
    }
    out.emplace();
    return Codec<T>::read(value, *out);
  }
  static void write(Writer& writer, const std::optional<T>& in) {
    if (in.has_value()) {
      Codec<T>::write(writer, *in);
    } else {
      writer.null();
    }
  }
};

template <class T>
struct Codec<std::vector<T>> {
  static Status read(Value value, std::vector<T>& out) {
    if (value.kind() != Kind::array) return error(invalid_type(value, "a sequence"));
    const std::size_t n = value.size();
    out.clear();
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if constexpr (std::is_same_v<T, bool>) {
        bool item = false;  // std::vector<bool> hands out proxies, not bool&
        BV_TRY(Codec<bool>::read(value.at(i), item));
        out.push_back(item);
      } else {
        BV_TRY(Codec<T>::read(value.at(i), out.emplace_back()));
      }
    }
    return {};
  }
  static void write(Writer& writer, const std::vector<T>& in) {
    writer.begin_array();
    for (const T& item : in) Codec<T>::write(writer, item);
    writer.end_array();
  }
};

// A key given twice keeps its first value.
template <class T>
struct Codec<std::map<std::string, T>> {
  static Status read(Value value, std::map<std::string, T>& out) {
    if (value.kind() != Kind::object) return error(invalid_type(value, "a map"));
    out.clear();
    return value.for_each_member([&out](std::string_view key, Value item) -> Status {
      return Codec<T>::read(item, out.try_emplace(std::string(key)).first->second);
    });
  }
  static void write(Writer& writer, const std::map<std::string, T>& in) {
    writer.begin_object();
    for (const auto& [key, item] : in) {
      writer.key(key);
      Codec<T>::write(writer, item);
    }
    writer.end_object();
  }
};

// ---------------------------------------------------------------------------------
// Records.

struct FieldOptions {
  // A missing key (or, in the array form, a missing trailing element) keeps the
  // value the record was constructed with instead of failing with "missing field".
  // A std::optional field is none when its key is missing even without this; in the
  // array form only this option lets it be left out.
  bool default_if_missing = false;
  // A std::optional field that holds nothing is left out when written, instead of
  // being written as null.
  bool skip_if_none = false;
};

template <auto Member>
struct Field {
  std::string_view name;
  FieldOptions options;
};

template <auto Member>
constexpr Field<Member> field(std::string_view name, FieldOptions options = {}) {
  static_assert(std::is_member_object_pointer_v<decltype(Member)>, "a pointer to a data member");
  return {name, options};
}

struct RecordOptions {
  // Refuse keys that name no field: "unknown field `x`, expected `a` or `b`".
  bool deny_unknown_fields = false;
  // Also read the record from an array of its field values in field order.
  bool accept_array = false;
};

template <class T, class... Fields>
struct RecordSpec {
  std::string_view name;  // as in "struct Name"
  RecordOptions options;
  std::tuple<Fields...> fields;
};

template <class T, auto... Members>
constexpr RecordSpec<T, Field<Members>...> record(std::string_view name, RecordOptions options,
                                                  Field<Members>... fields) {
  static_assert(
      (std::is_same_v<typename detail::MemberPointer<decltype(Members)>::Class, T> && ...),
      "every field is a member of the record itself");
  return {name, options, {fields...}};
}

template <class T, auto... Members>
constexpr RecordSpec<T, Field<Members>...> record(std::string_view name, Field<Members>... fields) {
  return record<T>(name, RecordOptions{}, fields...);
}

namespace detail {

// One field of a record, with its type erased so that one non-template function
// reads and writes every record.
struct FieldEntry {
  std::string_view name;
  FieldOptions options;
  Status (*read)(Value value, void* record);
  void (*write)(Writer& writer, const void* record);
  void (*reset)(void* record);          // std::optional fields: set to none
  bool (*is_none)(const void* record);  // std::optional fields: holds nothing
};

struct RecordEntry {
  std::string_view name;
  RecordOptions options;
  std::span<const FieldEntry> fields;
  std::span<const std::string_view> names;  // the fields' names, in order
};

Status read_record(Value value, const RecordEntry& record, void* out);
void write_record(Writer& writer, const RecordEntry& record, const void* in);

template <auto Member>
Status read_member(Value value, void* record) {
  using P = MemberPointer<decltype(Member)>;
  return Codec<typename P::Type>::read(value, static_cast<typename P::Class*>(record)->*Member);
}

template <auto Member>
void write_member(Writer& writer, const void* record) {
  using P = MemberPointer<decltype(Member)>;
  Codec<typename P::Type>::write(writer, static_cast<const typename P::Class*>(record)->*Member);
}

template <auto Member>
void reset_member(void* record) {
  using P = MemberPointer<decltype(Member)>;
  (static_cast<typename P::Class*>(record)->*Member).reset();
}

template <auto Member>
bool member_is_none(const void* record) {
  using P = MemberPointer<decltype(Member)>;
  return !(static_cast<const typename P::Class*>(record)->*Member).has_value();
}

template <auto Member>
constexpr FieldEntry make_field_entry(const Field<Member>& f) {
  FieldEntry entry{f.name,  f.options, &read_member<Member>, &write_member<Member>,
                   nullptr, nullptr};
  if constexpr (is_optional<typename MemberPointer<decltype(Member)>::Type>) {
    entry.reset = &reset_member<Member>;
    entry.is_none = &member_is_none<Member>;
  }
  return entry;
}

template <class T>
struct RecordTable {
  static constexpr auto spec = json_record(Tag<T>{});
  static constexpr auto fields = std::apply(
      [](const auto&... f) { return std::array<FieldEntry, sizeof...(f)>{make_field_entry(f)...}; },
      spec.fields);
  static constexpr auto names = std::apply(
      [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.name...}; },
      spec.fields);
  static constexpr RecordEntry entry{spec.name, spec.options, fields, names};
};

template <class E>
struct EnumTable {
  static constexpr auto table = json_enum(Tag<E>{});
  static constexpr auto names = std::apply(
      [](const auto&... e) { return std::array<std::string_view, sizeof...(e)>{e.name...}; },
      table);
};

}  // namespace detail

template <detail::has_record T>
struct Codec<T> {
  static Status read(Value value, T& out) {
    return detail::read_record(value, detail::RecordTable<T>::entry, &out);
  }
  static void write(Writer& writer, const T& in) {
    detail::write_record(writer, detail::RecordTable<T>::entry, &in);
  }
};

// ---------------------------------------------------------------------------------
// Enums written as one of a table of names. Reading also takes the single-key
// object form {"name": null}; any other value is "invalid type: ..., expected
// string or map", an unknown name "unknown variant `x`, expected `a` or `b`".

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

template <class E, std::size_t N>
constexpr std::array<EnumName<E>, N> enum_names(const EnumName<E> (&names)[N]) {
  std::array<EnumName<E>, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = names[i];
  return out;
}

template <detail::has_enum_names E>
struct Codec<E> {
  static Status read(Value value, E& out) {
    BV_ASSIGN_OR_RETURN(const std::size_t index,
                        detail::read_variant(value, detail::EnumTable<E>::names));
    out = detail::EnumTable<E>::table[index].value;
    return {};
  }
  static void write(Writer& writer, E in) {
    for (const auto& entry : detail::EnumTable<E>::table) {
      if (entry.value == in) {
        writer.string(entry.name);
        return;
      }
    }
    writer.null();  // a value outside the table has no name
  }
};

// ---------------------------------------------------------------------------------
// Entry points.

template <class T>
Result<T> read(Value value) {
  T out{};
  BV_TRY(Codec<T>::read(value, out));
  return out;
}

template <class T>
Result<T> read(const Document& document) {
  return read<T>(document.root());
}

// parse() then read(): a syntax error carries its position, a field error does not.
template <class T>
Result<T> read_text(std::string_view text) {
  BV_ASSIGN_OR_RETURN(const Document document, parse(text));
  return read<T>(document.root());
}

template <class T>
std::string write(const T& value, Style style = Style::compact) {
  Writer writer(style);
  Codec<T>::write(writer, value);
  return writer.take();
}

}  // namespace core::json
