#include "platform/screen/x11/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
// Xlib defines Status as a macro for int; ours is the Result type.
#undef Status
#include <fmt/format.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/screen/x11/concealed_windows.h"
#include "platform/x11/error_trap.h"

namespace platform::screen::x11 {
namespace {

using ::platform::x11::trapped;

// Hands `view` to `use` while `fill` reads the bands into it on a helper thread;
// with no thread to be had every band is read first. Returns once both are done,
// so the pixels are never given back while the server may still write them.
void lend_while_filling(const std::function<void()>& fill,
                        const std::function<void(const PixelView&)>& use, const PixelView& view) {
  std::jthread helper;
  try {
    helper = std::jthread(fill);
  } catch (const std::system_error&) {
    fill();
  }
  use(view);
}

struct ImageDeleter {
  void operator()(XImage* image) const {
    if (image != nullptr) XDestroyImage(image);
  }
};
using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;

// The channel of a pixel value that a mask selects, scaled to 8 bits.
struct Channel {
  unsigned shift = 0;
  unsigned bits = 8;
  static Channel of(unsigned long mask) {
    if (mask == 0) return {};
    return {static_cast<unsigned>(std::countr_zero(mask)),
            static_cast<unsigned>(std::popcount(mask))};
  }
  std::uint8_t read(unsigned long pixel) const {
    const unsigned long value = (pixel >> shift) & ((1UL << bits) - 1UL);
    if (bits >= 8) return static_cast<std::uint8_t>(value >> (bits - 8));
    return static_cast<std::uint8_t>((value * 255UL) / ((1UL << bits) - 1UL));
  }
};

// The usual 24-bit TrueColor layout: B G R X in memory.
bool is_bgrx(const XImage& image) {
  return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xff0000 &&
         image.green_mask == 0xff00 && image.blue_mask == 0xff;
}

Image to_rgba(const XImage& image, std::uint32_t width, std::uint32_t height) {
  Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  const Channel red = Channel::of(image.red_mask);
  const Channel green = Channel::of(image.green_mask);
  const Channel blue = Channel::of(image.blue_mask);
  std::uint8_t* dst = out.rgba.data();
  // The usual layout: a plain byte shuffle.
  if (is_bgrx(image)) {
    for (std::uint32_t y = 0; y < height; ++y) {
      const auto* row =
          reinterpret_cast<const std::uint8_t*>(image.data) +
          static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bytes_per_line);
      // Whole pixels as words (0xXXRRGGBB in, 0xFFBBGGRR out), which vectorises.
      for (std::uint32_t x = 0; x < width; ++x, row += 4, dst += 4) {
        std::uint32_t v = 0;
        std::memcpy(&v, row, 4);
        const std::uint32_t rgba =
            ((v >> 16U) & 0xffU) | (v & 0xff00U) | ((v & 0xffU) << 16U) | 0xff000000U;
        std::memcpy(dst, &rgba, 4);
      }
    }
    return out;
  }
  const bool fast = image.bits_per_pixel == 32 && image.byte_order == LSBFirst;
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(image.data) +
                      static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bytes_per_line);
    for (std::uint32_t x = 0; x < width; ++x) {
      unsigned long pixel = 0;
      if (fast) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * 4;
        pixel = static_cast<unsigned long>(p[0]) | (static_cast<unsigned long>(p[1]) << 8U) |
                (static_cast<unsigned long>(p[2]) << 16U) |
                (static_cast<unsigned long>(p[3]) << 24U);
      } else {
        pixel = XGetPixel(const_cast<XImage*>(&image), static_cast<int>(x), static_cast<int>(y));
      }
      dst[0] = red.read(pixel);
      dst[1] = green.read(pixel);
      dst[2] = blue.read(pixel);
      dst[3] = 255;
      dst += 4;
    }
  }
  return out;
}

class X11Screen final : public ScreenSource {
 public:
  // `bands` (may be null): a second connection to the same server for the
  // lent capture's bands, owned from here on.
  X11Screen(Display* display, xcb_connection_t* bands, bool use_shared_memory,
            std::optional<std::string> display_name)
      : display_(display),
        bands_(bands),
        shm_(use_shared_memory && XShmQueryExtension(display) == True),
        concealed_(std::move(display_name)) {}
  ~X11Screen() override {
    release_shared();
    if (bands_ != nullptr) xcb_disconnect(bands_);
    XCloseDisplay(display_);
  }

  Result<std::size_t> conceal(std::span<const std::uint64_t> windows) override {
    return concealed_.conceal(windows);
  }
  void reveal(std::span<const std::uint64_t> windows) override { concealed_.reveal(windows); }

  Result<std::vector<MonitorArea>> monitors() override {
    const std::lock_guard lock(mutex_);
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
    std::vector<MonitorArea> out;
    if (info == nullptr || count <= 0) {
      if (info != nullptr) XRRFreeMonitors(info);
      // Without RandR monitors the whole screen is the one monitor.
      Screen* screen = DefaultScreenOfDisplay(display_);
      out.push_back({"screen", 0, 0, static_cast<std::uint32_t>(WidthOfScreen(screen)),
                     static_cast<std::uint32_t>(HeightOfScreen(screen)), true});
      return out;
    }
    // Every monitor's name in one round trip; a monitor without one stays unnamed.
    std::vector<Atom> atoms;
    for (int i = 0; i < count; ++i) {
      if (info[i].name != None) atoms.push_back(info[i].name);
    }
    // Names Xlib could not get stay null (it then answers zero).
    std::vector<char*> atom_names(atoms.size(), nullptr);
    if (!atoms.empty()) {
      (void)XGetAtomNames(display_, atoms.data(), static_cast<int>(atoms.size()),
                          atom_names.data());
    }
    bool any_primary = false;
    std::size_t named = 0;
    for (int i = 0; i < count; ++i) {
      const XRRMonitorInfo& m = info[i];
      std::string name;
      if (m.name != None) {
        if (char* atom_name = atom_names[named++]; atom_name != nullptr) name = atom_name;
      }
      out.push_back({std::move(name), m.x, m.y, static_cast<std::uint32_t>(std::max(0, m.width)),
                     static_cast<std::uint32_t>(std::max(0, m.height)), m.primary != 0});
      any_primary = any_primary || m.primary != 0;
    }
    for (char* atom_name : atom_names) {
      if (atom_name != nullptr) XFree(atom_name);
    }
    XRRFreeMonitors(info);
    if (!any_primary) out.front().is_primary = true;
    return out;
  }

  Result<Image> capture(const MonitorArea& area) override {
    if (area.width == 0 || area.height == 0) {
      return error(fmt::format("empty monitor area {}x{}", area.width, area.height));
    }
    const std::lock_guard lock(mutex_);
    if (const XImage* shared = grab_shared(area); shared != nullptr) {
      return to_rgba(*shared, area.width, area.height);
    }
    return capture_plain(area);
  }

  Status capture_into(const MonitorArea& area,
                      const std::function<void(const PixelView&)>& use) override {
    if (area.width == 0 || area.height == 0) {
      return error(fmt::format("empty monitor area {}x{}", area.width, area.height));
    }
    const std::lock_guard lock(mutex_);
    if (std::optional<Status> lent = lend_in_bands(area, use)) return std::move(*lent);
    if (const XImage* shared = grab_shared(area); shared != nullptr) {
      // Rows without padding in the usual layout are lent as they lie.
      if (is_bgrx(*shared) && static_cast<std::size_t>(shared->bytes_per_line) ==
                                  static_cast<std::size_t>(area.width) * 4) {
        use({area.width, area.height, reinterpret_cast<const std::uint8_t*>(shared->data),
             PixelView::Order::bgrx});
        return {};
      }
      use(view_of(to_rgba(*shared, area.width, area.height)));
      return {};
    }
    Result<Image> plain = capture_plain(area);
    if (!plain.has_value()) return error(std::move(plain).error());
    use(view_of(*plain));
    return {};
  }

 private:
  Result<Image> capture_plain(const MonitorArea& area) {
    ImagePtr image;
    const int failed = trapped(display_, [&] {
      image.reset(XGetImage(display_, DefaultRootWindow(display_), area.x, area.y, area.width,
                            area.height, AllPlanes, ZPixmap));
    });
    if (failed != 0 || image == nullptr) {
      return error(fmt::format("X GetImage of {}x{}+{}+{} failed (error {})", area.width,
                               area.height, area.x, area.y, failed));
    }
    return to_rgba(*image, area.width, area.height);
  }

  // A shared-memory image of one size, attached to the server; kept between
  // captures of that size (setting one up costs more than the copy itself).
  struct SharedImage {
    XShmSegmentInfo segment{};
    ImagePtr image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bands_segment = 0;  // the segment on bands_, 0 when not attached there
  };

  void release_shared() {
    if (!shared_) return;
    if (shared_->bands_segment != 0) {
      xcb_shm_detach(bands_, shared_->bands_segment);
      xcb_flush(bands_);
    }
    (void)trapped(display_, [&] { XShmDetach(display_, &shared_->segment); });
    shmdt(shared_->segment.shmaddr);
    shared_->image->data = nullptr;  // not Xlib's memory
    shared_.reset();
  }

  Status prepare_shared(std::uint32_t width, std::uint32_t height) {
    if (shared_ && shared_->width == width && shared_->height == height) return {};
    release_shared();
    Screen* screen = DefaultScreenOfDisplay(display_);
    auto made = std::make_unique<SharedImage>();
    made->width = width;
    made->height = height;
    made->image.reset(XShmCreateImage(display_, DefaultVisualOfScreen(screen),
                                      static_cast<unsigned>(DefaultDepthOfScreen(screen)), ZPixmap,
                                      nullptr, &made->segment, width, height));
    if (made->image == nullptr) return error("XShmCreateImage failed");
    const auto bytes = static_cast<std::size_t>(made->image->bytes_per_line) * height;
    made->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (made->segment.shmid < 0) return error("shmget failed");
    made->segment.shmaddr = static_cast<char*>(shmat(made->segment.shmid, nullptr, 0));
    // Marked for removal at once: the segment goes when both sides detach.
    shmctl(made->segment.shmid, IPC_RMID, nullptr);
    if (made->segment.shmaddr == reinterpret_cast<char*>(-1)) return error("shmat failed");
    made->image->data = made->segment.shmaddr;
    made->segment.readOnly = False;
    bool attached = false;
    const int failed =
        trapped(display_, [&] { attached = XShmAttach(display_, &made->segment) == True; });
    if (failed != 0 || !attached) {
      shmdt(made->segment.shmaddr);
      made->image->data = nullptr;
      return error(fmt::format("X ShmAttach failed (error {})", failed));
    }
    // Also on the bands' connection; without it the bands go through Xlib.
    if (bands_ != nullptr) {
      const std::uint32_t segment = xcb_generate_id(bands_);
      xcb_generic_error_t* refused = xcb_request_check(
          bands_, xcb_shm_attach_checked(bands_, segment,
                                         static_cast<std::uint32_t>(made->segment.shmid), 0));
      if (refused == nullptr) made->bands_segment = segment;
      std::free(refused);
    }
    shared_ = std::move(made);
    return {};
  }

  // The area read into the shared-memory image (valid until the next capture),
  // or none without shared memory; a server that refuses it (a remote display)
  // is not asked again. Called with mutex_ held.
  const XImage* grab_shared(const MonitorArea& area) {
    if (!shm_) return nullptr;
    Bool got = False;
    int failed = 0;
    if (prepare_shared(area.width, area.height).has_value()) {
      failed = ::platform::x11::trapped_answered(display_, [&] {
        got = XShmGetImage(display_, DefaultRootWindow(display_), shared_->image.get(), area.x,
                           area.y, AllPlanes);
      });
      if (failed == 0 && got == True) return shared_->image.get();
      release_shared();
    }
    shm_ = false;
    return nullptr;
  }

  // Rows [first, end) of the area read into the same rows of the shared image.
  // Called with mutex_ held, inside a trap.
  bool grab_rows(const MonitorArea& area, std::uint32_t first, std::uint32_t end) {
    XImage rows = *shared_->image;  // the same segment, seen from row `first` on
    rows.height = static_cast<int>(end - first);
    rows.data += static_cast<std::ptrdiff_t>(first) * rows.bytes_per_line;
    return XShmGetImage(display_, DefaultRootWindow(display_), &rows, area.x,
                        area.y + static_cast<int>(first), AllPlanes) == True;
  }

  // The usual layout in shared memory lent while the server still fills it:
  // the first band of rows is read here, the others by a helper thread (one
  // trap around them all) while `use` already works on the rows in place.
  // None when the area is not lent this way (no shared memory, another layout,
  // or a server refusing the first band: then shared memory is not asked for
  // again, as in grab_shared()). Called with mutex_ held.
  std::optional<Status> lend_in_bands(const MonitorArea& area,
                                      const std::function<void(const PixelView&)>& use) {
    if (!shm_) return std::nullopt;
    if (!prepare_shared(area.width, area.height).has_value()) {
      shm_ = false;
      return std::nullopt;
    }
    const XImage& image = *shared_->image;
    if (!is_bgrx(image) || static_cast<std::size_t>(image.bytes_per_line) !=
                               static_cast<std::size_t>(area.width) * 4) {
      return std::nullopt;
    }
    const std::uint32_t band = (area.height + lent_bands - 1) / lent_bands;
    if (shared_->bands_segment != 0) return lend_through_bands_connection(area, band, use);
    bool got = false;
    const int first_failed =
        ::platform::x11::trapped_answered(display_, [&] { got = grab_rows(area, 0, band); });
    if (first_failed != 0 || !got) {
      release_shared();
      shm_ = false;
      return std::nullopt;
    }
    RowsInPlace arrival;
    arrival.arrived(std::min(band, area.height));
    int failed = 0;
    std::uint32_t missing_from = area.height;
    const auto grab_rest = [&] {
      failed = ::platform::x11::trapped_answered(display_, [&] {
        for (std::uint32_t first = band; first < area.height; first += band) {
          const std::uint32_t end = std::min(area.height, first + band);
          if (!grab_rows(area, first, end)) {
            missing_from = first;
            return;
          }
          arrival.arrived(end);
        }
      });
      if (failed != 0 || missing_from < area.height) arrival.failed();
    };
    lend_while_filling(grab_rest, use,
                       {area.width, area.height, reinterpret_cast<const std::uint8_t*>(image.data),
                        PixelView::Order::bgrx, &arrival});
    if (failed != 0 || missing_from < area.height) {
      return error(fmt::format("X ShmGetImage of {}x{}+{}+{} failed from row {} (error {})",
                               area.width, area.height, area.x, area.y, missing_from, failed));
    }
    return Status{};
  }

  // lend_in_bands() on the bands' connection: every band is asked for at once,
  // so the server copies them back to back, and each answer (or error, as a
  // value: no trap) is taken in turn. Called with mutex_ held.
  std::optional<Status> lend_through_bands_connection(
      const MonitorArea& area, std::uint32_t band,
      const std::function<void(const PixelView&)>& use) {
    const XImage& image = *shared_->image;
    const std::uint32_t count = (area.height + band - 1) / band;
    std::vector<xcb_shm_get_image_cookie_t> asked;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t first = i * band;
      const std::uint32_t rows = std::min(band, area.height - first);
      asked.push_back(xcb_shm_get_image(
          bands_, static_cast<xcb_drawable_t>(DefaultRootWindow(display_)),
          static_cast<std::int16_t>(area.x),
          static_cast<std::int16_t>(area.y + static_cast<std::int32_t>(first)),
          static_cast<std::uint16_t>(area.width), static_cast<std::uint16_t>(rows), ~0U,
          XCB_IMAGE_FORMAT_Z_PIXMAP, shared_->bands_segment,
          first * static_cast<std::uint32_t>(image.bytes_per_line)));
    }
    xcb_flush(bands_);
    int failed = 0;
    const auto answered = [&](std::uint32_t i) {
      xcb_generic_error_t* refused = nullptr;
      xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(bands_, asked[i], &refused);
      const bool ok = reply != nullptr && refused == nullptr;
      if (refused != nullptr) failed = refused->error_code;
      std::free(reply);
      std::free(refused);
      return ok;
    };
    const auto drop_from = [&](std::uint32_t i) {
      for (; i < count; ++i) xcb_discard_reply(bands_, asked[i].sequence);
    };
    if (!answered(0)) {
      drop_from(1);
      release_shared();
      shm_ = false;
      return std::nullopt;
    }
    RowsInPlace arrival;
    arrival.arrived(std::min(band, area.height));
    std::uint32_t missing_from = area.height;
    const auto take_rest = [&] {
      for (std::uint32_t i = 1; i < count; ++i) {
        if (!answered(i)) {
          missing_from = i * band;
          drop_from(i + 1);
          arrival.failed();
          return;
        }
        arrival.arrived(std::min(area.height, (i + 1) * band));
      }
    };
    lend_while_filling(take_rest, use,
                       {area.width, area.height, reinterpret_cast<const std::uint8_t*>(image.data),
                        PixelView::Order::bgrx, &arrival});
    if (missing_from < area.height) {
      return error(fmt::format("X ShmGetImage of {}x{}+{}+{} failed from row {} (error {})",
                               area.width, area.height, area.x, area.y, missing_from, failed));
    }
    return Status{};
  }

  // How many bands of rows a lent capture is read in: enough for the reader
  // to start early, few enough that the round trips between them stay small.
  static constexpr std::uint32_t lent_bands = 8;

  std::mutex mutex_;  // one request sequence at a time on the connections
  Display* display_;
  xcb_connection_t* bands_;              // may be null
  bool shm_;                             // guarded by mutex_
  std::unique_ptr<SharedImage> shared_;  // guarded by mutex_
  ConcealedWindows concealed_;           // its own connection and lock
};

}  // namespace

Result<std::unique_ptr<ScreenSource>> create(const X11Options& options) {
  const std::string name = options.display.value_or("");
  Display* display = XOpenDisplay(options.display.has_value() ? name.c_str() : nullptr);
  if (display == nullptr) return error(fmt::format("cannot open the display {}", name));
  xcb_connection_t* bands = nullptr;
  if (options.use_shared_memory && options.bands_connection) {
    bands = xcb_connect(options.display.has_value() ? name.c_str() : nullptr, nullptr);
    if (xcb_connection_has_error(bands) != 0) {
      xcb_disconnect(bands);
      bands = nullptr;
    }
  }
  return std::unique_ptr<ScreenSource>(
      new X11Screen(display, bands, options.use_shared_memory, options.display));
}

}  // namespace platform::screen::x11
