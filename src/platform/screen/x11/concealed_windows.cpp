/*
 * Hides windows by emptying the bounding shape of the frame that shows them, and later puts the
 * saved shape back. conceal() opens the connection on first use, finds each new window's frame and
 * saves its shape before emptying it; reveal() counts back down and restores the frame once nobody
 * holds it. Two counts make this work: held_ counts calls per window, frames_ counts held windows
 * per frame. The private helpers use the connection without locking, so their callers hold the
 * mutex.
 */
#include "platform/screen/x11/concealed_windows.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
// Xlib defines Status as a macro for int; ours is the Result type.
#undef Status
#include <fmt/format.h>

#include <utility>

#include "platform/x11/error_trap.h"

namespace platform::screen::x11 {

using ::platform::x11::trapped;

ConcealedWindows::ConcealedWindows(std::optional<std::string> display)
    : display_name_(std::move(display)) {}

ConcealedWindows::~ConcealedWindows() {
  const std::lock_guard lock(mutex_);
  if (display_ == nullptr) return;
  // Shapes live in the server and outlast this connection, so whatever is still concealed must be
  // restored before it closes.
  for (const auto& [id, frame] : frames_) restore(id, frame);
  XCloseDisplay(display_);
}

Status ConcealedWindows::connect() {
  if (display_ != nullptr) return {};
  const std::string name = display_name_.value_or("");
  Display* display = XOpenDisplay(display_name_.has_value() ? name.c_str() : nullptr);
  if (display == nullptr) return error(fmt::format("cannot open the display {}", name));
  int event_base = 0;
  int error_base = 0;
  if (XShapeQueryExtension(display, &event_base, &error_base) == False) {
    XCloseDisplay(display);
    return error("the X server has no SHAPE extension");
  }
  // Stored only once SHAPE is confirmed; after a failure it stays null and the next conceal()
  // tries again.
  display_ = display;
  return {};
}

// Climbs parent by parent until the root is next: for a client inside a frame inside the root, the
// second query ends the walk and gives the frame.
std::optional<std::uint64_t> ConcealedWindows::frame_of(std::uint64_t window) {
  Window current = static_cast<Window>(window);
  // Frames nest a few levels at most; the bound only guards against a tree
  // that changes under the walk.
  for (int level = 0; level < 64; ++level) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int answered = 0;
    const int failed = trapped(display_, [&] {
      answered = XQueryTree(display_, current, &root, &parent, &children, &count);
    });
    // Only the parent matters here, but Xlib allocates the child list too, so it is freed before
    // any return.
    if (children != nullptr) XFree(children);
    if (failed != 0 || answered == 0) return std::nullopt;
    if (parent == root || parent == 0) return static_cast<std::uint64_t>(current);
    current = parent;
  }
  return std::nullopt;
}

void ConcealedWindows::restore(std::uint64_t frame_id, const Frame& frame) {
  const auto window = static_cast<Window>(frame_id);
  // A frame that went away meanwhile fails quietly.
  (void)trapped(display_, [&] {
    // Unshaped differs from shaped to nothing: a None mask removes the shape altogether, while an
    // empty list of rectangles would keep the window invisible.
    if (!frame.shape.has_value()) {
      XShapeCombineMask(display_, window, ShapeBounding, 0, 0, None, ShapeSet);
      return;
    }
    std::vector<XRectangle> rects;
    rects.reserve(frame.shape->size());
    for (const Rect& r : *frame.shape) rects.push_back({r.x, r.y, r.width, r.height});
    XShapeCombineRectangles(display_, window, ShapeBounding, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, frame.ordering);
  });
}

Result<std::size_t> ConcealedWindows::conceal(std::span<const std::uint64_t> windows) {
  const std::lock_guard lock(mutex_);
  BV_TRY(connect());
  std::size_t showing = 0;
  for (const std::uint64_t window : windows) {
    std::uint64_t frame_id = 0;
    // A repeated id, even within one call, only raises the count and reuses the known frame.
    // Reading the shape again would save the empty one.
    if (auto held = held_.find(window); held != held_.end()) {
      ++held->second.count;
      frame_id = held->second.frame;
    } else {
      const std::optional<std::uint64_t> found = frame_of(window);
      if (!found.has_value()) continue;
      frame_id = *found;
      Frame& frame = frames_[frame_id];
      // Zero holders means the entry was just inserted, since reveal() erases a frame when its
      // last holder goes. A second window in the same frame skips this block and keeps the first
      // saved shape.
      if (frame.holders == 0) {
        const auto target = static_cast<Window>(frame_id);
        const int failed = trapped(display_, [&] {
          Bool bounding_shaped = False;
          Bool clip_shaped = False;
          int ignored = 0;
          unsigned ignored_size = 0;
          XShapeQueryExtents(display_, target, &bounding_shaped, &ignored, &ignored, &ignored_size,
                             &ignored_size, &clip_shaped, &ignored, &ignored, &ignored_size,
                             &ignored_size);
          if (bounding_shaped == True) {
            int count = 0;
            XRectangle* rects =
                XShapeGetRectangles(display_, target, ShapeBounding, &count, &frame.ordering);
            // Engaged even when no rectangles come back, so restore() can tell an empty shape from
            // none.
            frame.shape.emplace();
            for (int i = 0; i < count; ++i) {
              frame.shape->push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
            }
            if (rects != nullptr) XFree(rects);
          }
          // Setting the shape to zero rectangles empties it; this has to follow the reading above.
          XShapeCombineRectangles(display_, target, ShapeBounding, 0, 0, nullptr, 0, ShapeSet,
                                  YXBanded);
        });
        // Dropping the entry leaves the window unheld, so a later reveal() skips it.
        if (failed != 0) {
          frames_.erase(frame_id);
          continue;
        }
      }
      ++frame.holders;
      held_[window] = Held{1, frame_id};
    }
    XWindowAttributes attributes{};
    const int failed = trapped(display_, [&] {
      if (XGetWindowAttributes(display_, static_cast<Window>(frame_id), &attributes) == 0) {
        attributes.map_state = IsUnmapped;
      }
    });
    // An empty shape leaves the map state alone, so asking after concealment still tells whether
    // the frame was showing.
    if (failed == 0 && attributes.map_state == IsViewable) ++showing;
  }
  return showing;
}

void ConcealedWindows::reveal(std::span<const std::uint64_t> windows) {
  const std::lock_guard lock(mutex_);
  if (display_ == nullptr) return;
  for (const std::uint64_t window : windows) {
    const auto held = held_.find(window);
    if (held == held_.end()) continue;
    // After two conceal() calls for a window, the first reveal() stops here with the count at 1
    // and the second goes on.
    if (--held->second.count > 0) continue;
    const std::uint64_t frame_id = held->second.frame;
    held_.erase(held);
    const auto frame = frames_.find(frame_id);
    // The frame stays concealed while another held window shares it.
    if (frame == frames_.end() || --frame->second.holders > 0) continue;
    restore(frame_id, frame->second);
    frames_.erase(frame);
  }
  XSync(display_, False);
}

}  // namespace platform::screen::x11
