// The in-app browser on real GTK windows and WebKitGTK pages: tabs in the host
// window over the main window, links and window.open() from pages, the
// navigation filter, pages kept away from the application's commands, and the
// sign-out clean-up. The pages come from a loopback HTTP server in the test; each
// wait pumps the main loop with a bounded timeout.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "lumivar/web/browser.h"
#include "lumivar/web/commands.h"
#include "lumivar/web/state.h"
#include "platform/desktop/desktop.h"
#include "support/files.h"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace pd = platform::desktop;
namespace web = lumivar::web;
using asio::ip::tcp;
using nlohmann::json;
using namespace std::chrono_literals;

// Generous: the first page of a process starts WebKit's helper processes.
constexpr auto wait_limit = 30s;

// Serves fixed pages over HTTP on 127.0.0.1 (any other path is a 404) from a
// thread of its own, one request per connection.
class PageServer {
 public:
  // accept() must queue the first asynchronous accept before the thread starts: io_context::run()
  // returns as soon as it has no work, and the server would then answer nothing. The acceptor is
  // already listening when this body runs, so url() is usable once the constructor returns.
  explicit PageServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  // stop() makes run() return without waiting for open connections, and the join has to finish
  // before the members go, because handlers on the thread use pages_, io_ and acceptor_ through
  // `this`.
  ~PageServer() {
    io_.stop();
    thread_.join();
  }
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
           std::string(path);
  }

 private:
  // Holds what one connection's asynchronous steps refer to. Each handler captures the shared_ptr,
  // so the socket and both buffers live until the last step has run and are freed with it.
  struct Session {
    explicit Session(asio::io_context& io) : socket(io) {}
    tcp::socket socket;
    asio::streambuf request;
    std::string response;
  };

  // Keeps one accept pending at a time: the handler starts serving the new connection and then
  // calls accept() again. An accept error ends the chain, and no further connection is taken.
  void accept() {
    auto session = std::make_shared<Session>(io_);
    acceptor_.async_accept(session->socket, [this, session](boost::system::error_code ec) {
      if (ec) return;
      serve(session);
      accept();
    });
  }

  // Reads up to the blank line that ends the headers and takes the first two words of the request
  // line: "GET /one.html HTTP/1.1" gives the path "/one.html". The method is not checked, and a
  // query string would count as part of the path and lead to a 404.
  void serve(const std::shared_ptr<Session>& session) {
    asio::async_read_until(
        session->socket, session->request, "\r\n\r\n",
        [this, session](boost::system::error_code ec, std::size_t) {
          // Returning here drops the last reference to the session, which closes the socket.
          if (ec) return;
          std::istream in(&session->request);
          std::string method;
          std::string path;
          in >> method >> path;
          const auto page = pages_.find(path);
          const bool found = page != pages_.end();
          const std::string body = found ? page->second : "not found";
          // The text is stored in the session because asio::buffer() only points at it; a local
          // string would be gone before the write completes. Content-Length counts bytes, for
          // instance 9 for "not found".
          session->response =
              std::string(found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
              "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
          asio::async_write(session->socket, asio::buffer(session->response),
                            [session](boost::system::error_code, std::size_t) {
                              boost::system::error_code ignored;
                              // The browser may have closed its end first, so an error from the
                              // shutdown is expected and ignored.
                              session->socket.shutdown(tcp::socket::shutdown_both, ignored);
                            });
        });
  }

  // Read from the server thread without a lock, which is sound because the map cannot change after
  // construction.
  const std::map<std::string, std::string> pages_;
  asio::io_context io_;
  // Port 0 lets the system choose a free port, so parallel test runs do not collide. The
  // initialiser uses io_, which therefore has to be declared before it.
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  std::thread thread_;
};

// Inserts title and body as they are, without escaping. The title matters most: the tests
// recognise a finished page by it.
std::string page(std::string_view title, std::string_view body = "") {
  return "<!doctype html><html><head><title>" + std::string(title) + "</title></head><body>" +
         std::string(body) + "</body></html>";
}

const std::map<std::string, std::string>& site() {
  // The links are relative, so the pages need not know the port. The element ids are what the
  // tests look up to click.
  static const std::map<std::string, std::string> pages = {
      {"/one.html", page("Page One",
                         R"(<a id="blank" href="/two.html" target="_blank">two</a>
               <a id="plain" href="/three.html">three</a>)")},
      {"/two.html", page("Page Two")},
      {"/three.html", page("Page Three")},
      {"/based.html",
       page("Based", R"(<base target="_blank"><a id="link" href="/two.html">two</a>)")},
  };
  return pages;
}

// The interface's page in the main window: it can reach the application's commands.
std::optional<pd::Asset> app_page(std::string_view path) {
  if (path != "index.html") return std::nullopt;
  const std::string html = page("Brisvale");
  return pd::Asset{{html.begin(), html.end()}, "text/html", {}};
}

// Gives the GTK window that holds a webview, or null when there is no such view.
// gtk_widget_get_toplevel() returns the topmost ancestor even when that is not a window, hence the
// second check before the cast.
GtkWindow* toplevel_of(pd::Desktop& desktop, std::string_view webview) {
  void* view = desktop.native_webview(webview);
  if (view == nullptr) return nullptr;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Gives each test its own page server, data folder and Desktop with a loaded main window. It
// records announced tab events and application commands as they arrive, so tests act first and
// then inspect or wait on the records.
class BrowserGtkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The browser state is shared by the whole process and close_all() leaves the numbering
    // running, so it is reset here. Without that, expected labels such as "lumivar-web-tab-1"
    // would depend on the tests run before.
    web::state::STATE().with([](web::BrowserState& s) { s = {}; });
    data_dir_ = scratch_.path() / "browser-data";
    fs::create_directories(data_dir_ / "data");
    // Puts a file into the data folder as an earlier run would have, so the clean-up tests have
    // something to remove even when no page was opened.
    std::ofstream(data_dir_ / "data" / "cookies") << "kept";

    pd::Options options;
    options.assets = app_page;
    options.browser_data_dir = data_dir_;
    auto made = pd::create(std::move(options));
    ASSERT_TRUE(made.has_value()) << made.error();
    desktop_ = std::shared_ptr<pd::Desktop>(std::move(*made));
    // Records the command with its origin and answers "null", so that the calling page's fetch
    // completes.
    desktop_->set_invoke_handler([this](pd::Invocation&& call, std::shared_ptr<pd::Reply> reply) {
      std::lock_guard lock(mutex_);
      calls_.push_back({call.command, call.webview_label, call.window_label});
      reply->json("null");
      return true;
    });
    // Subscribed before any tab can be opened, because a test compares the very first announced
    // record.
    desktop_->listen(std::string(web::changed_event), [this](const pd::Event& event) {
      std::lock_guard lock(mutex_);
      announced_.push_back(json::parse(event.payload_json));
    });
    // With no frame around it, the window's inner origin can equal the position asked for, which
    // the test that moves this window relies on.
    ASSERT_TRUE(desktop_
                    ->create_window({.label = "main",
                                     .title = "main",
                                     .inner_size = {900, 700},
                                     .position = pd::LogicalPosition{100, 80},
                                     .decorations = false,
                                     .url = pd::app_url("index.html")})
                    .has_value());
    // eval() returns JSON text, so a string arrives with its quotes. Waiting here ensures that
    // later scripts run in the finished page and not in a blank one.
    ASSERT_TRUE(wait_for([&] { return eval("main", "document.title") == "\"Brisvale\""; }));
  }

  void TearDown() override {
    // Empty when SetUp failed before making the Desktop, or when the test itself has already
    // destroyed it.
    if (!desktop_) return;
    // Nothing of the browser may outlive the test's Desktop.
    web::close_all(*desktop_);
    desktop_.reset();
  }

  // Pumps the main loop until `done` holds or the limit passes. GTK and WebKit deliver their
  // callbacks through that loop, so a plain sleep on this thread would hold up the very thing
  // waited for.
  bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = wait_limit) {
    return desktop_->run_until(done, limit);
  }

  // The JSON text of `script`'s value in the page of `webview` ("null" when it
  // could not be read).
  std::string eval(const std::string& webview, const std::string& script) {
    // Shared with the callback, because the answer may still arrive after the wait has timed out,
    // when a local variable would no longer exist.
    auto value = std::make_shared<std::optional<std::string>>();
    const Status asked = desktop_->evaluate_script(
        webview, script, [value](Result<std::string> r) { *value = r.value_or("null"); });
    if (!asked.has_value()) return "null";
    wait_for([&] { return value->has_value(); });
    // A timeout, a failed script and a real null all read as "null", so a caller that must tell
    // them apart has to make its script return something else.
    return value->value_or("null");
  }

  // Runs web_open as the command table does: a task on the async runtime.
  Result<web::WebTab> web_open(std::string url) {
    // Shared with the task for the same reason as in eval(): the task may still be running when
    // the wait below gives up.
    auto out = std::make_shared<std::optional<Result<web::WebTab>>>();
    // The task stores the result first and sets this flag last; seeing it true on the test's
    // thread therefore guarantees that the result is complete, without a mutex.
    auto done = std::make_shared<std::atomic<bool>>(false);
    (void)core::async::runtime().spawn(
        [](std::shared_ptr<pd::Desktop> desktop, std::string target,
           std::shared_ptr<std::optional<Result<web::WebTab>>> result,
           std::shared_ptr<std::atomic<bool>> finished) -> asio::awaitable<void> {
          // The lambda takes everything as parameters, which are copied into the coroutine's
          // frame. Captures would belong to the temporary lambda and dangle after the first
          // suspension.
          Result<web::WebTab> opened = co_await web::web_open(desktop, std::move(target));
          result->emplace(std::move(opened));
          finished->store(true);
        }(desktop_, std::move(url), out, done));
    // Pumps the loop instead of blocking, so that work the task needs done on the main thread can
    // proceed.
    EXPECT_TRUE(wait_for([&] { return done->load(); }));
    return out->value_or(error("web_open did not finish"));
  }

  // Returns a copy, so callers can go through the records while the loop runs and the listener
  // takes the same mutex to add more.
  std::vector<json> announced() {
    std::lock_guard lock(mutex_);
    return announced_;
  }

  // Scans in order of arrival and keeps the latest match; empty when the tab was never announced.
  std::optional<json> last_record(const std::string& id) {
    std::optional<json> last;
    for (const json& record : announced()) {
      if (record.at("id") == id) last = record;
    }
    return last;
  }

  // Waits until the tab's last announced record has finished loading with `title`.
  bool loaded(const std::string& id, const std::string& title) {
    // A record from an earlier load satisfies this at once if the tab already shows `title`. Tests
    // that navigate one tab repeatedly must therefore switch between pages with different titles.
    return wait_for([&] {
      const std::optional<json> last = last_record(id);
      return last && !last->at("loading").get<bool>() && last->at("title") == title;
    });
  }

  std::vector<std::string> browser_windows() {
    std::vector<std::string> labels;
    for (const std::string& label : desktop_->window_labels()) {
      if (label.starts_with(web::label_prefix)) labels.push_back(label);
    }
    return labels;
  }

  // A host window that does not exist counts as hidden.
  bool host_visible() {
    const auto host = desktop_->find_window(web::host_label);
    return host && host->visible;
  }

  // Opens `path` of the site as a new front tab and waits for its page.
  std::string open_loaded(const std::string& path, const std::string& title) {
    const Result<web::WebTab> tab = web_open(server_.url(path));
    EXPECT_TRUE(tab.has_value()) << tab.error();
    // The ASSERT macros return void and cannot be used in a function with a result, so a failure
    // is reported above and an empty id goes back.
    if (!tab.has_value()) return {};
    EXPECT_TRUE(loaded(tab->id, title)) << tab->id;
    return tab->id;
  }

  // Reports the area and asks for the pages to show, which are both needed before the host
  // appears. Tests may call it before the first tab exists.
  void show_pages(double x = 30, double y = 40, double width = 500, double height = 300) {
    web::web_layout(desktop_, x, y, width, height);
    web::web_set_visible(desktop_, true);
  }

  struct Call {
    std::string command;
    std::string webview;
    std::string window;
  };

  PageServer server_{site()};
  test_support::TempDir scratch_{"bv-web-gtk"};
  fs::path data_dir_;
  std::shared_ptr<pd::Desktop> desktop_;
  // Declared after desktop_ and so destroyed before it. The handlers lock this mutex, which is why
  // TearDown has to release desktop_ explicitly while the members are still alive.
  std::mutex mutex_;
  std::vector<json> announced_;  // guarded by mutex_
  std::vector<Call> calls_;      // guarded by mutex_
};

TEST_F(BrowserGtkTest, a_tab_loads_in_the_hidden_host_which_shows_over_the_page_area) {
  const Result<web::WebTab> tab = web_open(server_.url("/one.html"));
  ASSERT_TRUE(tab.has_value()) << tab.error();
  EXPECT_EQ(tab->id, "lumivar-web-tab-1");
  // The returned tab is not marked as front, whereas the first announced record below already is.
  EXPECT_FALSE(tab->front);
  ASSERT_TRUE(loaded(tab->id, "Page One"));

  const std::vector<json> records = announced();
  ASSERT_FALSE(records.empty());
  // The whole object is compared, so a missing or additional field fails the test as well as a
  // wrong value.
  EXPECT_EQ(records.front(), json({{"id", tab->id},
                                   {"title", ""},
                                   {"url", server_.url("/one.html")},
                                   {"loading", true},
                                   {"closed", false},
                                   {"front", true}}));
  EXPECT_EQ(last_record(tab->id)->at("url"), server_.url("/one.html"));

  const auto view = desktop_->find_webview(tab->id);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->window_label, web::host_label);
  EXPECT_EQ(view->context, pd::WebContextKind::browser);

  GtkWindow* host = toplevel_of(*desktop_, tab->id);
  GtkWindow* main = toplevel_of(*desktop_, "main");
  ASSERT_NE(host, nullptr);
  // Being transient for the main window is what asks the window manager to keep the host above it.
  EXPECT_EQ(gtk_window_get_transient_for(host), main);
  EXPECT_FALSE(gtk_window_get_decorated(host));
  EXPECT_FALSE(gtk_window_get_resizable(host));
  EXPECT_STREQ(gtk_window_get_title(host), "Lumivar Browser");
  EXPECT_FALSE(host_visible());

  // Shown only once the interface has reported the area and wants the pages.
  web::web_layout(desktop_, 30, 40, 500, 300);
  EXPECT_FALSE(host_visible());
  web::web_set_visible(desktop_, true);
  EXPECT_TRUE(host_visible());
  const Result<pd::PhysicalPosition> origin = desktop_->inner_position("main");
  ASSERT_TRUE(origin.has_value()) << origin.error();
  // The area is relative to the main window's content: with its origin at (100, 80) the host
  // belongs at (130, 120). Adding layout units to pixels this way holds at a scale factor of 1.
  const pd::PhysicalPosition expected{origin->x + 30, origin->y + 40};
  // Window managers apply moves and sizes asynchronously, so the geometry is polled instead of
  // read once.
  EXPECT_TRUE(wait_for([&] { return desktop_->inner_position(web::host_label) == expected; }))
      << desktop_->inner_position(web::host_label)->x << ","
      << desktop_->inner_position(web::host_label)->y;
  EXPECT_TRUE(wait_for([&] {
    return desktop_->inner_size(web::host_label) == pd::PhysicalSize{500, 300};
  }));
  // The page learns its new size later than the window does, so its own width is waited for
  // separately.
  EXPECT_TRUE(wait_for([&] { return eval(tab->id, "window.innerWidth") == "500"; }));
  EXPECT_TRUE(desktop_->find_webview(tab->id)->visible);

  // The host follows the main window.
  ASSERT_TRUE(desktop_->set_position("main", pd::LogicalPosition{160, 120}).has_value());
  EXPECT_TRUE(wait_for([&] {
    // Requiring x to be 160 keeps the condition from passing on the old position, where the host
    // was already at the right offset. After the move the host should be at (190, 160).
    const auto main_origin = desktop_->inner_position("main");
    return main_origin.has_value() && main_origin->x == 160 &&
           desktop_->inner_position(web::host_label) ==
               pd::PhysicalPosition{main_origin->x + 30, main_origin->y + 40};
  }));
}

TEST_F(BrowserGtkTest, links_to_a_new_window_open_a_new_front_tab) {
  show_pages();
  const std::string first = open_loaded("/one.html", "Page One");

  struct Click {
    std::string name;
    std::string page;   // the tab's page
    std::string link;   // the element clicked
    std::string keys;   // MouseEvent options beyond the main button
    std::string title;  // of the page the new tab shows
  };
  const std::vector<Click> clicks = {
      {"target _blank", first, "blank", "", "Page Two"},
      {"control-click on a plain link", first, "plain", "ctrlKey: true", "Page Three"},
      {"shift-click on a plain link", first, "plain", "shiftKey: true", "Page Three"},
  };
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.name);
    const std::vector<web::WebTab> before = web::web_tabs();
    // dispatchEvent() returns false when a handler called preventDefault(), which works only on a
    // cancelable event. With no keys the options end in a comma, which JavaScript accepts.
    ASSERT_EQ(eval(click.page, "document.getElementById('" + click.link +
                                   "').dispatchEvent(new MouseEvent('click', {bubbles: true, "
                                   "cancelable: true, button: 0, " +
                                   click.keys + "}))"),
              "false");  // the script prevented the link's own navigation
    ASSERT_TRUE(wait_for([&] { return web::web_tabs().size() == before.size() + 1; }));
    // New tabs are appended, so the last entry is the one this click opened.
    const web::WebTab added = web::web_tabs().back();
    EXPECT_EQ(web::web_active(), added.id);
    EXPECT_TRUE(loaded(added.id, click.title));
    EXPECT_EQ(last_record(added.id)->at("front"), true);
    // The clicked page stayed where it was.
    EXPECT_EQ(eval(click.page, "document.title"), "\"Page One\"");
  }

  // A click the script leaves alone: a plain link without keys navigates in place.
  ASSERT_EQ(eval(first, "document.getElementById('plain').click(); true"), "true");
  // The same tab id now reports the other page.
  EXPECT_TRUE(loaded(first, "Page Three"));
}

TEST_F(BrowserGtkTest, a_sized_window_open_builds_a_pop_up_window) {
  show_pages();
  const std::string tab = open_loaded("/one.html", "Page One");
  const std::size_t tabs = web::web_tabs().size();
  // window.open() returns a window object, which has no useful JSON form; the trailing 1 gives the
  // script a plain value to return.
  eval(tab, "window.open('" + server_.url("/two.html") + "', '_blank', 'width=300,height=200'); 1");
  // Tabs and pop-ups draw from one counter: the tab took 1, so the pop-up is 2.
  ASSERT_TRUE(wait_for([&] { return desktop_->find_window("lumivar-web-popup-2").has_value(); }));
  EXPECT_EQ(web::web_tabs().size(), tabs);
  EXPECT_TRUE(
      wait_for([&] { return eval("lumivar-web-popup-2", "document.title") == "\"Page Two\""; }));
  GtkWindow* popup = toplevel_of(*desktop_, "lumivar-web-popup-2");
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(popup), toplevel_of(*desktop_, "main"));
  // The title follows the page's.
  EXPECT_TRUE(
      wait_for([&] { return std::string_view(gtk_window_get_title(popup)) == "Page Two"; }));
  EXPECT_TRUE(wait_for([&] {
    return desktop_->inner_size("lumivar-web-popup-2") == pd::PhysicalSize{300, 200};
  }));
  const auto popup_view = desktop_->find_webview("lumivar-web-popup-2");
  ASSERT_TRUE(popup_view.has_value());
  EXPECT_EQ(popup_view->context, pd::WebContextKind::browser);
  // Not a tab, never announced.
  for (const json& record : announced()) EXPECT_NE(record.at("id"), "lumivar-web-popup-2");

  // The pop-up's own page closes it.
  eval("lumivar-web-popup-2", "window.close(); 1");
  EXPECT_TRUE(wait_for([&] { return !desktop_->find_window("lumivar-web-popup-2").has_value(); }));
}

TEST_F(BrowserGtkTest, the_navigation_filter_keeps_pages_off_local_files_and_script_urls) {
  show_pages();
  const std::string tab = open_loaded("/one.html", "Page One");
  // The baseline for the loop below, taken with the host already built; an attempt that opened any
  // window would raise it.
  const std::size_t windows = desktop_->window_labels().size();
  struct Attempt {
    std::string name;
    std::function<void()> make;
  };
  // A refused script URL would leave its mark in window.name, which outlives the
  // page's navigations within the tab.
  const std::vector<Attempt> attempts = {
      {"owner loads a file",
       [&] { EXPECT_FALSE(desktop_->load_url(tab, "file:///etc/passwd").has_value()); }},
      {"owner loads a script URL",
       [&] {
         EXPECT_FALSE(desktop_->load_url(tab, "javascript:void(window.name='ran')").has_value());
       }},
      {"page goes to a file", [&] { eval(tab, "location.href = 'file:///etc/passwd'; 1"); }},
      {"page opens a file", [&] { eval(tab, "window.open('file:///etc/passwd'); 1"); }},
      {"page opens a sized file window",
       [&] {
         eval(tab, "window.open('file:///etc/passwd', '_blank', 'width=300,height=200'); 1");
       }},
      {"page opens a sized script URL",
       [&] {
         eval(tab,
              "window.open(\"javascript:void(opener.name='ran')\", '_blank', "
              "'width=300,height=200'); 1");
       }},
  };
  for (const Attempt& attempt : attempts) {
    SCOPED_TRACE(attempt.name);
    attempt.make();
    // Then a navigation that is allowed: had the refused one happened, it came first.
    ASSERT_TRUE(desktop_->load_url(tab, server_.url("/two.html")).has_value());
    ASSERT_TRUE(loaded(tab, "Page Two"));
    // Goes through every record so far, so even a file address that was announced briefly and then
    // replaced would be caught.
    for (const json& record : announced()) {
      EXPECT_FALSE(record.at("url").get<std::string>().starts_with("file:")) << record.dump();
    }
    EXPECT_EQ(eval(tab, "document.title"), "\"Page Two\"");
    EXPECT_EQ(eval(tab, "window.name"), "\"\"");
    EXPECT_EQ(desktop_->window_labels().size(), windows);
    EXPECT_EQ(web::web_tabs().size(), 1u);
    // Back to the starting page, so that the next round's wait for "Page Two" cannot be met by
    // this round's record.
    ASSERT_TRUE(desktop_->load_url(tab, server_.url("/one.html")).has_value());
    ASSERT_TRUE(loaded(tab, "Page One"));
  }
}

TEST_F(BrowserGtkTest, tab_pages_cannot_reach_the_application_commands) {
  const std::string tab = open_loaded("/one.html", "Page One");
  // The fetches finish after the script has returned, so their outcomes are kept on the window and
  // polled. A rejected promise and an immediate exception both count as failed, while any
  // response, even an error status, counts as reached.
  const std::string probe = R"((() => {
      window.outcomes = {};
      const tries = {
        ipc: () => fetch("ipc://localhost/fs_home", {method: "POST", body: "{}",
                         headers: {"Content-Type": "application/json"}}),
        app: () => fetch("brisvale-app://localhost/index.html"),
      };
      for (const [name, attempt] of Object.entries(tries)) {
        try {
          attempt().then(() => { window.outcomes[name] = "reached"; },
                         () => { window.outcomes[name] = "failed"; });
        } catch (e) {
          window.outcomes[name] = "failed";
        }
      }
      return 1;
    })())";
  ASSERT_EQ(eval(tab, probe), "1");
  ASSERT_TRUE(wait_for([&] { return eval(tab, "Object.keys(window.outcomes).length") == "2"; }));
  EXPECT_EQ(eval(tab, "window.outcomes.ipc"), "\"failed\"");
  EXPECT_EQ(eval(tab, "window.outcomes.app"), "\"failed\"");
  // Nor any other way in: no bridge, no script message handler.
  EXPECT_EQ(eval(tab, "typeof window.__BV__"), "\"undefined\"");
  EXPECT_EQ(eval(tab, "typeof window.webkit"), "\"undefined\"");

  // The interface's own page does reach the handler, through the same scheme.
  ASSERT_EQ(eval("main", R"(window.done = false;
      fetch("ipc://localhost/ping", {method: "POST", body: "{}",
            headers: {"Content-Type": "application/json"}}).then(() => { window.done = true; });
      1)"),
            "1");
  ASSERT_TRUE(wait_for([&] { return eval("main", "window.done") == "true"; }));
  // Held to the end of the test, so nothing below may run the main loop: the invoke handler takes
  // the same mutex.
  std::lock_guard lock(mutex_);
  // Shows that the recording works; with an empty list the loop below would pass without checking
  // anything.
  ASSERT_FALSE(calls_.empty());
  for (const Call& call : calls_) {
    EXPECT_FALSE(call.webview.starts_with(web::label_prefix)) << call.command;
    EXPECT_FALSE(call.window.starts_with(web::label_prefix)) << call.command;
    // The command is the path of the request, so a call that got through from the tab would show
    // up here as "fs_home".
    EXPECT_EQ(call.command, "ping");
  }
}

TEST_F(BrowserGtkTest, closing_tabs_passes_the_front_on_and_hiding_hides_the_host) {
  show_pages();
  const std::string first = open_loaded("/one.html", "Page One");
  const std::string second = open_loaded("/two.html", "Page Two");
  EXPECT_EQ(web::web_active(), second);
  EXPECT_TRUE(desktop_->find_webview(second)->visible);
  EXPECT_FALSE(desktop_->find_webview(first)->visible);

  // Hiding and showing take effect before the call returns, hence the checks without a wait.
  web::web_set_visible(desktop_, false);
  EXPECT_FALSE(host_visible());
  web::web_set_visible(desktop_, true);
  EXPECT_TRUE(host_visible());

  web::web_close(desktop_, second);
  EXPECT_EQ(web::web_active(), first);
  EXPECT_FALSE(desktop_->find_webview(second).has_value());
  EXPECT_TRUE(desktop_->find_webview(first)->visible);
  EXPECT_TRUE(host_visible());
  const std::optional<json> closed = last_record(second);
  ASSERT_TRUE(closed.has_value());
  EXPECT_EQ(closed->at("closed"), true);

  web::web_close(desktop_, first);
  EXPECT_EQ(web::web_active(), std::nullopt);
  EXPECT_FALSE(host_visible());
  // Closing the last tab hides the host although the pages are still wanted, but keeps the window.
  EXPECT_TRUE(desktop_->find_window(web::host_label).has_value());
}

TEST_F(BrowserGtkTest, signing_out_closes_everything_and_removes_the_stored_data) {
  show_pages();
  const std::string first = open_loaded("/one.html", "Page One");
  const std::string second = open_loaded("/two.html", "Page Two");
  eval(second,
       "window.open('" + server_.url("/three.html") + "', '_blank', 'width=300,height=200'); 1");
  ASSERT_TRUE(wait_for([&] { return desktop_->find_window("lumivar-web-popup-3").has_value(); }));
  // Makes the engine hold stored data of its own, besides the file planted by SetUp.
  EXPECT_EQ(eval(second, "localStorage.setItem('k', 'v'); 1"), "1");
  const std::size_t before = announced().size();

  web::close_all(*desktop_);

  const std::vector<json> records = announced();
  // One closing record for each of the two tabs and none for the pop-up: with 10 records before,
  // the new ones are at indexes 10 and 11, in the order the tabs were opened.
  ASSERT_EQ(records.size(), before + 2);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(records[before + i], json({{"id", i == 0 ? first : second},
                                         {"title", ""},
                                         {"url", ""},
                                         {"loading", false},
                                         {"closed", true},
                                         {"front", false}}));
  }
  EXPECT_TRUE(browser_windows().empty());
  EXPECT_TRUE(web::web_tabs().empty());
  EXPECT_TRUE(wait_for([&] { return !fs::exists(data_dir_); })) << data_dir_;

  // The next tab builds a new host and goes on with the numbering.
  const std::string next = open_loaded("/one.html", "Page One");
  // Tabs 1 and 2 and pop-up 3 came before, so this is 4.
  EXPECT_EQ(next, "lumivar-web-tab-4");
  EXPECT_TRUE(host_visible());
}

// A sign-out in a run that never opened a page: the engine's data manager of the
// unused browser context is not asked to clear (that crashed the app), and the
// folder left by an earlier run still goes.
TEST_F(BrowserGtkTest, signing_out_without_ever_opening_a_page_removes_the_stored_data) {
  web::close_all(*desktop_);
  EXPECT_TRUE(wait_for([&] { return !fs::exists(data_dir_); })) << data_dir_;
  EXPECT_TRUE(browser_windows().empty());
  // The main window's page must still answer after the clean-up.
  EXPECT_EQ(eval("main", "document.title"), "\"Brisvale\"");
}

// The app may quit within the second close_all() waits before removing the data:
// the delayed removal must not reach into the destroyed Desktop, and the data
// still goes.
TEST_F(BrowserGtkTest, quitting_right_after_signing_out_still_removes_the_data) {
  open_loaded("/one.html", "Page One");
  web::close_all(*desktop_);
  // Asked for before run(), which has to return because of it; otherwise the test would hang on
  // the next line.
  desktop_->quit();
  desktop_->run();
  desktop_.reset();
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  // The Desktop and its loop are gone, so wait_for() cannot be used; the folder is polled
  // directly, and the removal has to finish without any help from the main loop.
  while (fs::exists(data_dir_) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_FALSE(fs::exists(data_dir_));
}

}  // namespace
