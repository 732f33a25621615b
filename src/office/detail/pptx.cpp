// PowerPoint decks: the slides in the deck's order (the presentation's slide
// list; without one, by the number in the part name, so slide10 follows slide2),
// each as "## Slide N" (with its title when it has one), then the text of its
// shapes in document order, one line per paragraph, and its tables. Each slide
// is read as a stream; groups of shapes are read through at any depth.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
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

// The slide list of the presentation part: relationship ids in order.
class SlideListReader final : public ooxml::XmlHandler {
 public:
  explicit SlideListReader(std::vector<std::string>& ids) : ids_(ids) {}
  // The list is found by position: `in_list_` is set anew at each depth-2 element, so the sibling
  // after sldIdLst clears it and sldId elements elsewhere are passed over. The answer turns false
  // once `max_relationships` ids are held, which bounds the vector.
  bool on_start(const XmlElement& e) override {
    if (e.depth() == 2) in_list_ = e.local_name() == "sldIdLst";
    if (e.depth() == 3 && in_list_ && e.local_name() == "sldId") {
      ids_.emplace_back(e.relationship_id());
    }
    return ids_.size() < ooxml::max_relationships;
  }
  bool on_end(std::string_view, std::size_t) override { return true; }
  bool on_text(std::string_view) override { return true; }

 private:
  std::vector<std::string>& ids_;
  bool in_list_ = false;
};

// What an open element means to SlideReader, judged from its parent's role and its own name.
// `other` marks an element whose whole subtree is ignored.
enum class SlideRole : std::uint8_t {
  other,
  slide,                  // p:sld
  common,                 // p:cSld
  shapes,                 // the shape tree, or a group in it
  shape,                  // p:sp
  shape_info,             // p:nvSpPr
  shape_info_properties,  // its p:nvPr, which names a placeholder
  body,                   // a text body: paragraphs
  paragraph,              // a:p: runs and breaks
  run,                    // a:r or a:fld: its first a:t
  text,                   // a:t
  frame,                  // p:graphicFrame
  graphic,                // a:graphic
  graphic_data,
  table,
  row,
  cell,
};

// The text of one slide, as its shapes and tables give it.
class SlideReader final : public ooxml::XmlHandler {
 public:
  explicit SlideReader(std::size_t budget_bytes)
      : budget_bytes_(budget_bytes), body_(budget_bytes), text_budget_(budget_bytes) {}

  // Gives the element a role from its parent's role and its name, then pushes it. Under `other`
  // nothing is recognised, so a `t` or `p` counts at its expected place and nowhere else. Every
  // start that answers true must push one role, even `other`, because on_end pops one for each
  // end.
  bool on_start(const XmlElement& e) override {
    const std::string_view name = e.local_name();
    const SlideRole parent = stack_.empty() ? SlideRole::other : stack_.back();
    SlideRole role = SlideRole::other;
    switch (parent) {
      case SlideRole::other:
        // `other` also stands in as the parent of the root, so the empty stack is what tells the
        // root from a child of an ignored element.
        if (stack_.empty() && name == "sld") role = SlideRole::slide;
        break;
      case SlideRole::slide:
        if (name == "cSld") role = SlideRole::common;
        break;
      case SlideRole::common:
        if (name == "spTree") role = SlideRole::shapes;
        break;
      case SlideRole::shapes:
        if (name == "sp") {
          role = SlideRole::shape;
          shape_text_.clear();
          shape_is_title_ = false;
          shape_has_body_ = false;
        } else if (name == "grpSp") {
          role = SlideRole::shapes;
        } else if (name == "graphicFrame") {
          role = SlideRole::frame;
          frame_has_table_ = false;
        }
        break;
      case SlideRole::shape:
        if (name == "nvSpPr") role = SlideRole::shape_info;
        // The first text body wins. Pointing `lines_` at the shape's text lets the `body` and
        // `paragraph` cases serve shapes and table cells alike.
        if (name == "txBody" && !shape_has_body_) {
          shape_has_body_ = true;
          role = SlideRole::body;
          lines_ = &shape_text_;
        }
        break;
      case SlideRole::shape_info:
        if (name == "nvPr") role = SlideRole::shape_info_properties;
        break;
      case SlideRole::shape_info_properties:
        if (name == "ph") {
          const std::string_view type = e.attribute("type");
          shape_is_title_ = type == "title" || type == "ctrTitle";
        }
        break;
      case SlideRole::body:
        if (name == "p") {
          role = SlideRole::paragraph;
          paragraph_.clear();
        }
        break;
      case SlideRole::paragraph:
        if (name == "r" || name == "fld") {
          role = SlideRole::run;
          run_has_text_ = false;
        } else if (name == "br") {
          if (!add("\n")) return false;
        }
        break;
      case SlideRole::run:
        if (name == "t" && !run_has_text_) {
          run_has_text_ = true;
          role = SlideRole::text;
        }
        break;
      case SlideRole::frame:
        if (name == "graphic") role = SlideRole::graphic;
        break;
      case SlideRole::graphic:
        if (name == "graphicData") role = SlideRole::graphic_data;
        break;
      case SlideRole::graphic_data:
        if (name == "tbl" && !frame_has_table_) {
          frame_has_table_ = true;
          role = SlideRole::table;
          table_.emplace(budget_bytes_);
        }
        break;
      case SlideRole::table:
        if (name == "tr") {
          role = SlideRole::row;
          if (!table_->begin_row()) return stop();
        }
        break;
      case SlideRole::row:
        if (name == "tc") {
          role = SlideRole::cell;
          cell_text_.clear();
          cell_has_body_ = false;
          if (!table_->begin_cell()) return stop();
        }
        break;
      case SlideRole::cell:
        if (name == "txBody" && !cell_has_body_) {
          cell_has_body_ = true;
          role = SlideRole::body;
          lines_ = &cell_text_;
        }
        break;
      case SlideRole::text:
        break;
    }
    stack_.push_back(role);
    return true;
  }

  bool on_end(std::string_view, std::size_t) override {
    const SlideRole role = stack_.back();
    stack_.pop_back();
    switch (role) {
      case SlideRole::paragraph:
        // A paragraph of nothing but spaces and breaks leaves no line: "A", " ", "B" become
        // "A\nB". The newline goes in before a later paragraph, so none is added after the last.
        if (paragraph_.find_first_not_of(" \n") != std::string::npos) {
          if (!lines_->empty()) lines_->push_back('\n');
          lines_->append(paragraph_);
        }
        return true;
      case SlideRole::shape:
        if (shape_text_.empty()) return true;
        // The first title placeholder with text becomes the heading and stays out of the body;
        // further ones are written as ordinary blocks. The heading has to fit on one line, so
        // "Q1\nPlan" turns into "Q1 Plan".
        if (title_.empty() && shape_is_title_) {
          title_ = shape_text_;
          std::replace(title_.begin(), title_.end(), '\n', ' ');
          return true;
        }
        return body_.append_block(shape_text_) || stop();
      case SlideRole::cell:
        return table_->append(cell_text_) || stop();
      case SlideRole::table:
        return end_table();
      default:
        return true;
    }
  }

  bool on_text(std::string_view text) override {
    if (stack_.empty() || stack_.back() != SlideRole::text) return true;
    return add(text);
  }

  // The slide's Markdown: its heading, then its body.
  void write(std::size_t number, Output& out) {
    // A table still held here was left open when reading stopped inside it; the rows gathered so
    // far are written before the body is taken.
    if (table_) end_table();
    const std::string heading = title_.empty() ? fmt::format("## Slide {}", number)
                                               : fmt::format("## Slide {}: {}", number, title_);
    if (out.append_block(heading)) out.append_block(body_.take());
  }
  bool truncated() const { return truncated_ || body_.full(); }

 private:
  // Text of the paragraph being read; every byte of it comes from the slide's
  // text budget.
  bool add(std::string_view text) {
    paragraph_.append(text_budget_.take_fitting(text));
    return !text_budget_.exhausted() || stop();
  }

  // Writes the table into the body and frees it. Whether it was complete must be asked before
  // reset() destroys it. False means that reading should stop: either the table ran out of its
  // budget, which is noted in `truncated_`, or the body is full, which truncated() asks the body
  // itself.
  bool end_table() {
    table_->write(body_);
    const bool complete = !table_->exhausted();
    table_.reset();
    if (!complete) truncated_ = true;
    return complete && !body_.full();
  }

  // Notes the cut and answers false, so a handler can write `return x || stop()` and the two
  // cannot come apart.
  bool stop() {
    truncated_ = true;
    return false;
  }

  std::size_t budget_bytes_;
  Output body_;
  Budget text_budget_;
  // One role for each open element, ignored ones included; the back is the parent of the next
  // start.
  std::vector<SlideRole> stack_;
  std::string title_;
  std::string paragraph_;
  std::string* lines_ = nullptr;  // where the paragraphs of the text body being read go
  std::string shape_text_;
  bool shape_is_title_ = false;
  bool shape_has_body_ = false;
  bool run_has_text_ = false;
  bool frame_has_table_ = false;
  std::optional<Table> table_;
  std::string cell_text_;
  bool cell_has_body_ = false;
  bool truncated_ = false;
};

// The first run of digits in the file name: "ppt/slides/slide10.xml" gives "slide10.xml" and then
// 10. A name without digits gives 0, and so does a number too large for size_t, because from_chars
// then leaves `n` unchanged.
std::size_t slide_number(std::string_view part) {
  const auto slash = part.rfind('/');
  std::string_view file = part.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const auto digits = file.find_first_of("0123456789");
  if (digits == std::string_view::npos) return 0;
  std::size_t n = 0;
  std::from_chars(file.data() + digits, file.data() + file.size(), n);
  return n;
}

// The slide parts in reading order. An id without a relationship, or whose target is not in the
// package, is skipped, so a partly broken list still gives its good slides; the names are used
// when nothing at all came from the list.
std::vector<std::string> slide_parts(ooxml::Package& package, const std::string& main) {
  std::vector<std::string> parts;
  const auto rels = ooxml::read_relationships(package, main);
  if (package.find(main)) {
    std::vector<std::string> ids;
    SlideListReader reader(ids);
    (void)ooxml::read_xml(package, main, reader);  // without a list, slides go by their names
    for (const std::string& id : ids) {
      const auto rel = rels.find(id);
      if (rel != rels.end() && package.find(rel->second.target)) {
        parts.push_back(rel->second.target);
      }
    }
  }
  if (!parts.empty()) return parts;
  for (std::size_t i = 0; i < package.entry_count(); ++i) {
    const auto name = package.entry_name(i);
    if (name && name->starts_with("ppt/slides/slide") && name->ends_with(".xml")) {
      parts.push_back(*name);
    }
  }
  // Compared as numbers, since as text "slide10.xml" would come before "slide2.xml". Parts with
  // equal numbers keep their order in the archive.
  std::stable_sort(parts.begin(), parts.end(), [](const std::string& a, const std::string& b) {
    return slide_number(a) < slide_number(b);
  });
  return parts;
}

}  // namespace

Result<Markdown> pptx_to_markdown(ooxml::Package& package, std::size_t max_output_bytes) {
  const std::string main = ooxml::main_part(package, "ppt/presentation.xml");
  const auto parts = slide_parts(package, main);
  // A presentation part without slides gives an empty result; the error is for a package that has
  // neither.
  if (parts.empty() && !package.find(main)) return error(std::string(not_a_presentation_error));
  Output out(max_output_bytes);
  bool truncated = false;
  std::size_t number = 0;
  for (const auto& part : parts) {
    // Counts places in the deck, not part names: if the list begins with slide7.xml, that slide
    // becomes "Slide 1".
    ++number;
    SlideReader slide(max_output_bytes);
    BV_TRY(ooxml::read_xml(package, part, slide));
    slide.write(number, out);
    if (slide.truncated() || out.full()) {
      truncated = true;
      break;
    }
  }
  return Markdown{out.take(), truncated};
}

}  // namespace office::detail
