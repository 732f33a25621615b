// XML parts of office packages read as a stream of events (element start, end,
// text), without building a tree: memory stays at one tag and the stack of open
// element names, whatever the part's size, and nothing recurses. A document
// type declaration is refused (so no entity can be defined, let alone
// expanded); only the five predefined entities and character references are
// decoded. Limits, checked while reading: how deep elements nest and how long
// one tag (or comment, CDATA section, processing instruction) may be. UTF-8 and
// UTF-16 (by its byte-order mark or its first characters) are read.
//
// A handler sees every event in document order and may stop the reading at any
// event (not an error). The views it is given live only during the call.
// Error texts are the user's: what is wrong with the file, never a parser's
// byte offset. Pure computation; one thread at a time per XmlStream.
#pragma once
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ooxml {

class Package;

struct XmlLimits {
  // Office parts nest a few dozen levels; a nested table or group adds a few.
  std::size_t max_depth = 512;
  // Longest tag, comment, CDATA section or processing instruction.
  std::size_t max_markup_bytes = std::size_t{1} << 20;
};

inline constexpr std::string_view xml_damaged_error =
    "the file is damaged: its content is not well-formed XML";
inline constexpr std::string_view xml_doctype_error =
    "the file declares an XML document type, which office documents never do";

struct XmlAttribute {
  std::string_view name;   // as written, with its prefix
  std::string_view value;  // entities decoded, white space characters as spaces
};

// An element as its start tag gives it.
class XmlElement {
 public:
  XmlElement(std::string_view name, std::span<const XmlAttribute> attributes, std::size_t depth)
      : name_(name), attributes_(attributes), depth_(depth) {}
  std::string_view name() const { return name_; }
  // The name without its namespace prefix ("w:p" -> "p").
  std::string_view local_name() const;
  std::span<const XmlAttribute> attributes() const { return attributes_; }
  // The value of the attribute whose local name is `local` (any prefix), or "".
  std::string_view attribute(std::string_view local) const;
  // The relationship id (the prefixed "id" attribute, r:id), not the plain id.
  std::string_view relationship_id() const;
  // 1 for the root element.
  std::size_t depth() const { return depth_; }

 private:
  std::string_view name_;
  std::span<const XmlAttribute> attributes_;
  std::size_t depth_;
};

class XmlHandler {
 public:
  virtual ~XmlHandler() = default;
  // Each answers false to stop the reading there.
  virtual bool on_start(const XmlElement& element) = 0;
  // `local_name` without prefix; `depth` is the ending element's own.
  virtual bool on_end(std::string_view local_name, std::size_t depth) = 0;
  // Character data inside an element, entities decoded and line ends as "\n",
  // in pieces of any size (one text may come in several calls).
  virtual bool on_text(std::string_view text) = 0;
};

class XmlStream {
 public:
  explicit XmlStream(XmlHandler& handler, const XmlLimits& limits = {});
  XmlStream(XmlStream&&) noexcept;
  XmlStream& operator=(XmlStream&&) noexcept;
  ~XmlStream();

  // The next bytes of the document. After the handler stopped, nothing more is
  // read and every call succeeds.
  Status feed(std::string_view bytes);
  // The end of the document: it must be complete (its root element closed).
  Status finish();
  bool stopped() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Streams the package's part `part` through the handler, inflated in pieces
// under the package's caps.
Status read_xml(Package& package, std::string_view part, XmlHandler& handler,
                const XmlLimits& limits = {});
// The same on a document in memory.
Status read_xml(std::string_view bytes, XmlHandler& handler, const XmlLimits& limits = {});

}  // namespace ooxml
