// What a web view tells its page about files dragged over it (the
// file_drop_event of desktop.h), worked out from the toolkit's drag signals.
// Pure state: the GTK back end feeds it on the main thread, delivers the
// events it answers, and asks it which navigation is the load of a dropped
// file. No failure: a drag that names no local file is not reported.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::desktop::detail {

struct FileDrop {
  enum class Kind { enter, over, drop, leave };
  Kind kind = Kind::enter;
  std::vector<std::filesystem::path> paths;  // empty for leave
  friend bool operator==(const FileDrop&, const FileDrop&) = default;
};

// The event's payload: {"kind":"enter"|"over"|"drop"|"leave","paths":[...]},
// paths as UTF-8 (a name that is not valid UTF-8 is repaired).
std::string file_drop_payload(const FileDrop& drop);

// One web view's drags. A drag is known by the toolkit's handle of it (compared
// only, never followed). Main thread of the back end only.
//
// States:
//   idle     no drag here.
//   asked    a drag is over the view and its file list was asked for (motion()
//            answered true); nothing told yet.
//   ignored  the drag's list names no local file: nothing is told of it.
//   inside   the page was told "enter".
//   dropped  dropped while asked: "drop" is told when the list arrives.
// Beside the state, a pending leave: GTK says a drag left just before every drop
// as well, so left() only marks it, and settle() (called by the back end once
// the loop has gone idle) tells "leave" when no drop or motion took it back.
// A told drop or leave returns to idle.
class FileDropTracker {
 public:
  using DragId = std::uintptr_t;

  // The drag moved over the view. True when its file list must be asked for
  // (list_received() then follows): a drag not seen before, or one that comes
  // back after its leave was settled.
  bool motion(DragId drag);
  // The file list asked for arrived (a text/uri-list; "" when the source gave
  // none): "enter" when it names local files, or "drop" when the drop came
  // first; later, "over" when a list names other files. A list of another drag
  // than the current one is ignored.
  std::optional<FileDrop> list_received(DragId drag, std::string_view uri_list);
  // The toolkit's leave: the drag left the view, or is about to be dropped.
  void left(DragId drag);
  // The loop went idle after left(): "leave" when the page was told "enter" and
  // no drop or motion followed.
  std::optional<FileDrop> settle();
  // The drag was dropped on the view: "drop" with its paths, once they are known.
  std::optional<FileDrop> dropped(DragId drag);

  // Whether `uri` is a file: URI of the last drop's files. WebKit loads a dropped
  // file as a page when the page does not take the drop itself; the back end
  // refuses that navigation. Known until the next drag of files enters.
  bool is_dropped_file(std::string_view uri) const;

 private:
  enum class State { idle, asked, ignored, inside, dropped };
  std::optional<FileDrop> drop_now(std::vector<std::filesystem::path> paths);
  void reset();

  State state_ = State::idle;
  DragId drag_ = 0;
  bool leave_pending_ = false;
  std::vector<std::filesystem::path> paths_;      // the current drag's, once inside
  std::vector<std::filesystem::path> last_drop_;  // see is_dropped_file()
};

}  // namespace platform::desktop::detail
