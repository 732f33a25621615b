// Word documents: the body of the main document part in order, read as a
// stream. Paragraph styles give the headings (by the style's name "heading N"
// or "Title", its id "HeadingN", or an outline level), list paragraphs become
// Markdown list items ("1." where the numbering part gives the level a number
// format, "-" for bullets), and tables become Markdown tables. Content controls
// (w:sdt) are read through, at any depth; a table inside a table cell reads as
// its paragraphs' text.
#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "office/detail/formats.h"
#include "office/detail/markdown.h"
#include "ooxml/package.h"
#include "ooxml/relationships.h"
#include "ooxml/xml.h"

namespace office::detail {
namespace {

using ooxml::XmlElement;

// Styles and numbering definitions kept; a document needs a few hundred.
constexpr std::size_t max_definitions = 20'000;

// A style name or id of the heading kind: its level, or 0.
int style_name_level(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "title") return 1;
  if (name.size() == 9 && name.starts_with("heading ") && name[8] >= '1' && name[8] <= '9') {
    return name[8] - '0';
  }
  return 0;
}

// A digit 0 to 8 given as a one-character attribute, or nothing.
int level_digit(std::string_view text) {
  return text.size() == 1 && text[0] >= '0' && text[0] <= '8' ? text[0] - '0' : -1;
}

class NoText : public ooxml::XmlHandler {
 public:
  bool on_text(std::string_view) override { return true; }
};

// Heading level by style id, from the styles part.
class StylesReader final : public NoText {
 public:
  explicit StylesReader(std::map<std::string, int>& levels) : levels_(levels) {}
  bool on_start(const XmlElement& e) override {
    if (e.depth() == 2 && e.local_name() == "style") {
      id_ = e.attribute("styleId");
    } else if (e.depth() == 3 && e.local_name() == "name") {
      if (const int level = style_name_level(std::string(e.attribute("val"))); level > 0) {
        levels_[id_] = level;
      }
    }
    return levels_.size() < max_definitions;
  }
  bool on_end(std::string_view, std::size_t) override { return true; }

 private:
  std::map<std::string, int>& levels_;
  std::string id_;
};

// Whether each level of each list is numbered (any format but bullets), from
// the numbering part: lists (w:num) name an abstract definition whose levels
// carry the formats.
struct Numbering {
  // By abstractNumId: per level, 1 numbered, 0 bullets or none, -1 not given.
  std::map<std::string, std::array<signed char, 9>> abstract;
  std::map<std::string, std::string> lists;  // numId -> abstractNumId

  bool numbered(std::string_view num_id, int level) const {
    const auto list = lists.find(std::string(num_id));
    if (list == lists.end()) return false;
    const auto found = abstract.find(list->second);
    return found != abstract.end() && found->second[static_cast<std::size_t>(level)] == 1;
  }
};

class NumberingReader final : public NoText {
 public:
  explicit NumberingReader(Numbering& out) : out_(out) {}
  bool on_start(const XmlElement& e) override {
    const std::string_view name = e.local_name();
    if (e.depth() == 2 && name == "abstractNum") {
      abstract_ = &out_.abstract[std::string(e.attribute("abstractNumId"))];
      abstract_->fill(-1);
      list_.clear();
    } else if (e.depth() == 2 && name == "num") {
      abstract_ = nullptr;
      list_ = e.attribute("numId");
    } else if (e.depth() == 3 && name == "lvl") {
      level_ = level_digit(e.attribute("ilvl"));
    } else if (e.depth() == 4 && name == "numFmt" && abstract_ != nullptr && level_ >= 0) {
      const std::string_view format = e.attribute("val");
      (*abstract_)[static_cast<std::size_t>(level_)] =
          !format.empty() && format != "bullet" && format != "none" ? 1 : 0;
    } else if (e.depth() == 3 && name == "abstractNumId" && !list_.empty()) {
      out_.lists[list_] = e.attribute("val");
    }
    return out_.abstract.size() + out_.lists.size() < max_definitions;
  }
  bool on_end(std::string_view, std::size_t depth) override {
    if (depth == 2) abstract_ = nullptr;
    return true;
  }

 private:
  Numbering& out_;
  std::array<signed char, 9>* abstract_ = nullptr;
  std::string list_;
  int level_ = -1;
};

// The part of the main part's relationship of the given type, or "".
std::string related_part(const std::map<std::string, ooxml::Relationship>& rels,
                         std::string_view type_suffix) {
  for (const auto& [id, rel] : rels) {
    if (rel.type.ends_with(type_suffix) && !rel.external) return rel.target;
  }
  return {};
}

// What an element is to the body reader; the element's children are read by
// the rules of its role.
enum class Role : std::uint8_t {
  other,       // nothing of it is read
  document,    // the root: its body is the first container
  container,   // the body or a content control's content: paragraphs and tables
  control,     // a content control (w:sdt): its content has the role of its parent
  paragraph,   // a paragraph, or an element inside one whose text counts
  properties,  // the paragraph's own properties
  numbering,   // the paragraph's list membership
  text,        // w:t: its character data is text
  skipped,     // inside a paragraph, text that is not shown or not ours
  table,       // rows
  row,         // cells
  cell,        // paragraphs, each one part of the cell's text
  cell_table,  // a table in a cell: every paragraph in it is a part
};

struct Frame {
  Role role;
  Role content = Role::other;  // a control's content's role
};

class BodyReader final : public ooxml::XmlHandler {
 public:
  BodyReader(const std::map<std::string, int>& styles, const Numbering& numbering, Output& out)
      : styles_(styles), numbering_(numbering), out_(out), paragraph_budget_(out.max_bytes()) {}

  bool on_start(const XmlElement& e) override {
    const std::string_view name = e.local_name();
    const Role parent = stack_.empty() ? Role::other : stack_.back().role;
    if (stack_.empty()) {
      stack_.push_back({name == "document" ? Role::document : Role::other});
      return true;
    }
    switch (parent) {
      case Role::document:
        push(name == "body" ? Role::container : Role::other);
        return true;
      case Role::container:
        if (name == "p") return begin_paragraph(false);
        if (name == "tbl") return begin_table();
        return push_control_or_other(name, Role::container);
      case Role::control:
        push(name == "sdtContent" ? stack_.back().content : Role::other);
        return true;
      case Role::table:
        if (name == "tr") {
          push(Role::row);
          return table_->begin_row();
        }
        return push_control_or_other(name, Role::table);
      case Role::row:
        if (name == "tc") {
          push(Role::cell);
          cell_has_part_ = false;
          return table_->begin_cell();
        }
        return push_control_or_other(name, Role::row);
      case Role::cell:
      case Role::cell_table:
        if (name == "p") return begin_paragraph(true);
        if (parent == Role::cell && name != "tbl") return push_control_or_other(name, Role::cell);
        push(Role::cell_table);
        return true;
      case Role::paragraph:
        return paragraph_child(e, name);
      case Role::properties:
        if (name == "pStyle") {
          style_ = e.attribute("val");
        } else if (name == "outlineLvl") {
          outline_ = level_digit(e.attribute("val"));
        } else if (name == "numPr") {
          listed_ = true;
          push(Role::numbering);
          return true;
        }
        push(Role::other);
        return true;
      case Role::numbering:
        if (name == "ilvl") list_level_ = std::max(level_digit(e.attribute("val")), 0);
        if (name == "numId") list_id_ = e.attribute("val");
        push(Role::other);
        return true;
      case Role::text:
      case Role::skipped:
      case Role::other:
        push(parent == Role::skipped || parent == Role::text ? Role::skipped : Role::other);
        return true;
    }
    return true;
  }

  bool on_end(std::string_view, std::size_t depth) override {
    const Frame frame = stack_.back();
    stack_.pop_back();
    if (frame.role == Role::paragraph && depth == paragraph_depth_) return end_paragraph();
    if (frame.role == Role::table && table_ && stack_.size() + 1 == table_depth_) {
      return end_table();
    }
    return true;
  }

  bool on_text(std::string_view text) override {
    if (stack_.empty() || stack_.back().role != Role::text) return true;
    return add_text(text);
  }

  // Writes what was being collected when the reading stopped.
  void flush() {
    if (paragraph_depth_ != 0) end_paragraph();
    if (table_) end_table();
  }

 private:
  void push(Role role) { stack_.push_back({role}); }

  bool push_control_or_other(std::string_view name, Role content) {
    if (name == "sdt") {
      stack_.push_back({Role::control, content});
    } else {
      push(Role::other);
    }
    return true;
  }

  bool begin_paragraph(bool in_cell) {
    push(Role::paragraph);
    paragraph_depth_ = stack_.size();
    in_cell_ = in_cell;
    text_.clear();
    style_.clear();
    list_id_.clear();
    outline_ = -1;
    list_level_ = 0;
    listed_ = false;
    paragraph_budget_ = Budget(out_.max_bytes());
    return true;
  }

  bool paragraph_child(const XmlElement& e, std::string_view name) {
    if (name == "pPr" && stack_.size() == paragraph_depth_) {
      push(Role::properties);
    } else if (name == "t") {
      push(Role::text);
    } else if (name == "tab" || name == "ptab") {
      push(Role::other);
      return add_text(" ");
    } else if (name == "br" || name == "cr") {
      push(Role::other);
      return add_text("\n");
    } else if (name == "noBreakHyphen") {
      push(Role::other);
      return add_text("-");
    } else if (name == "del" || name == "delText" || name == "instrText" || name == "Fallback" ||
               name == "pPr" || name == "rPr" || name == "tbl") {
      push(Role::skipped);
    } else {
      (void)e;
      push(Role::paragraph);  // runs, hyperlinks, insertions, text boxes ...
    }
    return true;
  }

  bool add_text(std::string_view text) {
    text_.append(paragraph_budget_.take_fitting(text));
    if (!paragraph_budget_.exhausted()) return true;
    truncated_ = true;
    return false;
  }

  bool end_paragraph() {
    paragraph_depth_ = 0;
    if (in_cell_) {
      if (text_.empty() || !table_) return true;
      if (cell_has_part_ && !table_->append(" ")) return stop();
      cell_has_part_ = true;
      return table_->append(text_) || stop();
    }
    bool list_item = false;
    const std::string block = paragraph_block(list_item);
    if (block.empty()) return true;
    bool written = false;
    if (list_item && last_was_list_) {
      written = out_.append("\n") && out_.append(block);
    } else {
      written = out_.append_block(block);
    }
    last_was_list_ = list_item;
    return written;
  }

  std::string paragraph_block(bool& list_item) {
    list_item = false;
    if (text_.find_first_not_of(" \n") == std::string::npos) return {};
    if (const int level = heading_level(); level > 0) {
      std::string text = text_;
      std::replace(text.begin(), text.end(), '\n', ' ');
      return std::string(static_cast<std::size_t>(std::min(level, 6)), '#') + " " + text;
    }
    if (listed_) {
      list_item = true;
      const bool numbered = numbering_.numbered(list_id_, list_level_);
      return std::string(static_cast<std::size_t>(list_level_) * 3, ' ') +
             (numbered ? "1. " : "- ") + text_;
    }
    return text_;
  }

  int heading_level() const {
    if (const auto found = styles_.find(style_); found != styles_.end()) return found->second;
    if (style_ == "Title") return 1;
    if (style_.size() == 8 && style_.starts_with("Heading") && style_[7] >= '1' &&
        style_[7] <= '9') {
      return style_[7] - '0';
    }
    return outline_ >= 0 ? outline_ + 1 : 0;
  }

  bool begin_table() {
    push(Role::table);
    if (table_) return true;  // a table in a table's control: read as part of the outer one
    table_.emplace(out_.max_bytes());
    table_depth_ = stack_.size();
    return true;
  }

  bool end_table() {
    table_->write(out_);
    const bool complete = !table_->exhausted();
    table_.reset();
    table_depth_ = 0;
    last_was_list_ = false;
    if (!complete) truncated_ = true;
    return complete && !out_.full();
  }

  bool stop() {
    truncated_ = true;
    return false;
  }

 public:
  bool truncated() const { return truncated_ || out_.full(); }

 private:
  const std::map<std::string, int>& styles_;
  const Numbering& numbering_;
  Output& out_;
  std::vector<Frame> stack_;
  bool last_was_list_ = false;
  bool truncated_ = false;
  // The paragraph being read (paragraph_depth_ is 0 when there is none).
  std::size_t paragraph_depth_ = 0;
  bool in_cell_ = false;
  std::string text_;
  Budget paragraph_budget_;
  std::string style_;
  int outline_ = -1;
  bool listed_ = false;
  int list_level_ = 0;
  std::string list_id_;
  // The table being read, at table_depth_.
  std::optional<Table> table_;
  std::size_t table_depth_ = 0;
  bool cell_has_part_ = false;
};

}  // namespace

Result<Markdown> docx_to_markdown(ooxml::Package& package, std::size_t max_output_bytes) {
  const std::string main = ooxml::main_part(package, "word/document.xml");
  if (!package.find(main)) return error(std::string(not_a_word_document_error));
  const auto rels = ooxml::read_relationships(package, main);
  std::map<std::string, int> styles;
  if (const std::string part = related_part(rels, "/styles"); !part.empty() && package.find(part)) {
    StylesReader reader(styles);
    (void)ooxml::read_xml(package, part, reader);  // without styles, ids still give headings
  }
  Numbering numbering;
  if (const std::string part = related_part(rels, "/numbering");
      !part.empty() && package.find(part)) {
    NumberingReader reader(numbering);
    (void)ooxml::read_xml(package, part, reader);  // without it, lists read as bullets
  }
  Output out(max_output_bytes);
  BodyReader body(styles, numbering, out);
  BV_TRY(ooxml::read_xml(package, main, body));
  body.flush();
  return Markdown{out.take(), body.truncated()};
}

}  // namespace office::detail
