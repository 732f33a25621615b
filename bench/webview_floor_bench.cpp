// What WebKitGTK itself costs on this machine with pages that run nothing of ours: the
// floor under the live-meeting bench's idle-memory and meeting-CPU goals.
//
// - blank_pages/N: N windows, each with a one-line page in its own web process, settled
//   for five seconds. Reports the PSS (MB) of this process and its WebKit helpers, and
//   the number of web processes. PSS shares library pages among every process that maps
//   them, so read it with nothing else of WebKit running.
// - websocket_frames: one page sending a 1 KB WebSocket frame on each of two sockets
//   every 32 ms (the speech-to-text framing of two live sources) to a local server in
//   this process, measured over twenty seconds after five of warm-up. Reports the
//   helpers' CPU as a share of one core, this process's apart (its window and the
//   server's receiving), and the frames received per second.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "support/process_tree.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool display_ready(benchmark::State& state) {
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!ready) state.SkipWithError("no display to open windows on");
  return ready;
}

// Runs the default main loop until `done()` holds or `limit` has passed; true when it held.
// The loop sleeps between events (a poll would count toward this process's share), and a
// 50 ms tick wakes it to look at what no event announces, such as a helper's exit.
template <typename Done>
bool run_until(Done done, Clock::duration limit) {
  const Clock::time_point end = Clock::now() + limit;
  const guint tick = g_timeout_add(
      50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = done();
  while (!held && Clock::now() < end) {
    g_main_context_iteration(nullptr, TRUE);
    held = done();
  }
  g_source_remove(tick);
  return held;
}

void run_for(Clock::duration span) {
  (void)run_until([] { return false; }, span);
}

int web_processes() {
  int count = 0;
  for (long pid : bench_support::descendants(bench_support::process_stats())) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(in, name) && name.starts_with("WebKitWebProces")) ++count;
  }
  return count;
}

struct Page {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool loaded = false;
};

// A shown window with a page loaded from `html` (origin http://localhost/).
Page* open_page(const char* html, int width, int height) {
  auto* page = new Page;
  page->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(page->window), width, height);
  page->view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(page->window), GTK_WIDGET(page->view));
  g_signal_connect(page->view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     if (event == WEBKIT_LOAD_FINISHED) static_cast<Page*>(data)->loaded = true;
                   }),
                   page);
  webkit_web_view_load_html(page->view, html, "http://localhost/");
  gtk_widget_show_all(page->window);
  return page;
}

// Closes the pages and waits for their web processes to end, so the next measure starts
// from none.
void close_pages(std::vector<Page*>& pages) {
  for (Page* page : pages) {
    gtk_widget_destroy(page->window);
    delete page;
  }
  pages.clear();
  (void)run_until([] { return web_processes() == 0; }, 10s);
}

void blank_pages(benchmark::State& state) {
  if (!display_ready(state)) return;
  const auto count = static_cast<int>(state.range(0));
  double pss = 0;
  int processes = 0;
  for (auto _ : state) {
    std::vector<Page*> pages;
    for (int i = 0; i < count; ++i) pages.push_back(open_page("<p>blank</p>", 1100, 700));
    const bool loaded = run_until(
        [&] {
          for (const Page* page : pages) {
            if (!page->loaded) return false;
          }
          return true;
        },
        30s);
    if (loaded) {
      run_for(5s);
      pss = bench_support::tree_pss_mb();
      processes = web_processes();
    }
    close_pages(pages);
    if (!loaded) {
      state.SkipWithError("the pages did not load");
      return;
    }
  }
  state.counters["pss_mb"] = pss;
  state.counters["web_processes"] = processes;
}
BENCHMARK(blank_pages)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr const char* sending_page = R"(<p>sending</p><script>
const sockets = [0, 1].map(() => new WebSocket(`ws://127.0.0.1:${PORT}/`));
setInterval(() => {
  for (const s of sockets) if (s.readyState === WebSocket.OPEN) s.send(new Int16Array(512).buffer);
}, 32);
</script>)";

struct Receiver {
  std::vector<SoupWebsocketConnection*> connections;
  long frames = 0;
};

void websocket_frames(benchmark::State& state) {
  if (!display_ready(state)) return;
  Receiver receiver;
  SoupServer* server = soup_server_new(nullptr, nullptr);
  soup_server_add_websocket_handler(
      server, "/", nullptr, nullptr,
      +[](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* connection,
          gpointer data) {
        auto* r = static_cast<Receiver*>(data);
        r->connections.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(connection)));
        g_signal_connect(connection, "message",
                         G_CALLBACK(+[](SoupWebsocketConnection*, gint, GBytes*, gpointer into) {
                           ++static_cast<Receiver*>(into)->frames;
                         }),
                         r);
      },
      &receiver, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    state.SkipWithError(error->message);
    g_error_free(error);
    g_object_unref(server);
    return;
  }
  GSList* uris = soup_server_get_uris(server);
  const int port = uris != nullptr ? g_uri_get_port(static_cast<GUri*>(uris->data)) : 0;
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));

  std::string html = sending_page;
  html.replace(html.find("PORT"), 4, std::to_string(port));
  std::vector<Page*> pages{open_page(html.c_str(), 640, 90)};
  const bool connected = run_until([&] { return receiver.frames > 0; }, 30s);
  double helpers = 0;
  double own = 0;
  double seconds = 0;
  long frames = 0;
  if (connected) {
    run_for(5s);
    for (auto _ : state) {
      const double helpers_before = bench_support::helper_cpu_seconds();
      const std::clock_t own_before = std::clock();
      const long frames_before = receiver.frames;
      const Clock::time_point start = Clock::now();
      run_for(20s);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
      own += static_cast<double>(std::clock() - own_before) / CLOCKS_PER_SEC;
      helpers += bench_support::helper_cpu_seconds() - helpers_before;
      frames += receiver.frames - frames_before;
    }
  }
  close_pages(pages);
  for (SoupWebsocketConnection* connection : receiver.connections) g_object_unref(connection);
  g_object_unref(server);
  if (!connected) {
    state.SkipWithError("the page's sockets sent nothing");
    return;
  }
  state.counters["helpers_cpu_share_percent"] = helpers / seconds * 100.0;
  state.counters["server_cpu_share_percent"] = own / seconds * 100.0;
  state.counters["frames_per_second"] = static_cast<double>(frames) / seconds;
}
BENCHMARK(websocket_frames)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
