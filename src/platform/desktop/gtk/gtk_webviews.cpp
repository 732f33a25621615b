/*
 * Runs the webviews inside the windows: adding, placing, loading and closing them, answering what
 * the app's pages request, and carrying scripts and messages into them. Calls that name a webview
 * by label find its entry in webviews_, which belongs to the main thread; the lookups check that
 * thread. A page's request enters through the callbacks set in register_app_schemes, goes on to a
 * handler in GtkDesktop, and may be answered after that handler has returned. Binary channel data
 * takes a stream kept in streams_ under the webview's id, with script evaluation as the fallback.
 * An entry lives until its view's destroy signal, so a pointer to one must not be kept across
 * that.
 */
#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

// Adds a child webview on top of the window's overlay. The lambda can take the arguments by
// reference because call_on_main hands back its result, so they are still there while it runs.
Status GtkDesktop::add_webview(std::string_view window_label, WebviewOptions options) {
  return call_on_main([&]() -> Status {
    if (options.label.empty()) return error("a webview needs a label");
    WindowEntry* window = find_window_entry(window_label);
    if (window == nullptr) return error(window_not_found(window_label));
    // Labels must be unique across windows, not just within one: find_webview_entry returns the
    // first match, so a second entry of the same label could never be reached by it.
    if (find_webview_entry(options.label) != nullptr) {
      return error(fmt::format("a webview labelled `{}` already exists", options.label));
    }
    // Asked before anything is built, so a refused address leaves no empty webview behind, and
    // before options.browser is moved into build_webview. Without an allow hook, or with an empty
    // address, there is nothing to ask.
    if (options.context == WebContextKind::browser && !options.url.empty() &&
        options.browser.allow && !options.browser.allow(options.url)) {
      return error(navigation_refused(options.url));
    }
    WebviewEntry& entry =
        build_webview(*window, options.label, options.context, std::move(options.browser));
    // Both fields are set before the view joins the overlay: child_allocation gives a place only
    // to entries marked as children, and takes it from bounds.
    entry.is_child = true;
    entry.bounds = {round_logical(options.position.x), round_logical(options.position.y),
                    round_logical(options.size.width), round_logical(options.size.height)};
    gtk_overlay_add_overlay(GTK_OVERLAY(window->overlay), GTK_WIDGET(entry.view));
    gtk_widget_show(GTK_WIDGET(entry.view));
    // An empty address leaves the new view without a page until load_url is called.
    if (!options.url.empty()) webkit_web_view_load_uri(entry.view, options.url.c_str());
    return {};
  });
}

// Destroying the widget is what closes a webview; there is no separate bookkeeping here.
Status GtkDesktop::close_webview(std::string_view label) {
  return call_on_main([&]() -> Status {
    WebviewEntry* entry = find_webview_entry(label);
    if (entry == nullptr) return error(webview_not_found(label));
    // The destroy signal erases the entry during this call, so `entry` dangles afterwards and must
    // not be read.
    gtk_widget_destroy(GTK_WIDGET(entry->view));  // on_webview_destroyed forgets it
    return {};
  });
}

// Returns a copy of the webview's state, so the caller may keep it after the webview is gone.
std::optional<WebviewInfo> GtkDesktop::find_webview(std::string_view label) {
  auto found = call_on_main([&]() -> std::optional<WebviewInfo> {
    const WebviewEntry* entry = find_webview_entry(label);
    if (entry == nullptr) return std::nullopt;
    // Null until the view has been given an address; reported as an empty string.
    const char* uri = webkit_web_view_get_uri(entry->view);
    return WebviewInfo{entry->label, entry->window_label, entry->context,
                       uri == nullptr ? std::string{} : std::string(uri),
                       gtk_widget_get_visible(GTK_WIDGET(entry->view)) != FALSE};
  });
  // Two layers: the outer value is missing when the call gave no result, the inner one when no
  // webview has this label. The caller sees nullopt for both.
  return found.has_value() ? std::move(*found) : std::nullopt;
}

Status GtkDesktop::set_webview_bounds(std::string_view label, LogicalPosition position,
                                      LogicalSize size) {
  return call_on_main([&]() -> Status {
    WebviewEntry* entry = find_webview_entry(label);
    if (entry == nullptr) return error(webview_not_found(label));
    // Only children are placed by bounds. For the window's own webview child_allocation returns
    // false, so bounds stored for it would have no effect.
    if (!entry->is_child) return error("the window's own webview always fills the window");
    entry->bounds = {round_logical(position.x), round_logical(position.y),
                     round_logical(size.width), round_logical(size.height)};
    // Storing the bounds moves nothing by itself. The resize makes GTK allocate again, and
    // child_allocation then hands out the new rectangle.
    gtk_widget_queue_resize(GTK_WIDGET(entry->view));
    return {};
  });
}

Status GtkDesktop::set_webview_visible(std::string_view label, bool visible) {
  return call_on_main([&]() -> Status {
    WebviewEntry* entry = find_webview_entry(label);
    if (entry == nullptr) return error(webview_not_found(label));
    if (!entry->is_child) return error("the window's own webview always fills the window");
    // Hiding keeps the entry, its page and its bounds, so showing it again brings it back in the
    // same place.
    gtk_widget_set_visible(GTK_WIDGET(entry->view), visible ? TRUE : FALSE);
    return {};
  });
}

Status GtkDesktop::load_url(std::string_view label, std::string_view url) {
  return call_on_main([&]() -> Status {
    WebviewEntry* entry = find_webview_entry(label);
    if (entry == nullptr) return error(webview_not_found(label));
    // Copied because a string_view need not end in a NUL, which the C call below relies on.
    const std::string target(url);
    // The engine runs a script URL given to it without asking decide-policy.
    if (!browser_may_go(*entry, target)) return error(navigation_refused(target));
    webkit_web_view_load_uri(entry->view, target.c_str());
    return {};
  });
}

Status GtkDesktop::reload(std::string_view label) {
  return call_on_main([&]() -> Status {
    WebviewEntry* entry = find_webview_entry(label);
    if (entry == nullptr) return error(webview_not_found(label));
    webkit_web_view_reload(entry->view);
    return {};
  });
}

// Clears the browser context's data and then its folder, and reports through `done`, which runs on
// the main thread. The call itself returns without waiting for the outcome.
void GtkDesktop::remove_browser_data(std::function<void(Status)> done) {
  // Shared so that copies of the posted closure refer to one callback.
  auto callback = std::make_shared<std::function<void(Status)>>(std::move(done));
  const bool posted = run_on_main([this, callback] {
    struct Removal {
      std::filesystem::path folder;
      std::function<void(Status)> done;
    };
    // build_webview sets this flag with the first browser webview. Until then no page has used the
    // context, so the folder can go at once, without the asynchronous clear.
    if (!browser_context_used_) {
      Status outcome = detail::remove_folder(options_.browser_data_dir);
      if (*callback) (*callback)(std::move(outcome));
      return;
    }
    // The completion below is a plain C callback and can capture nothing, so it gets the folder
    // and the callback through this object. It holds no pointer to the GtkDesktop, which the
    // completion therefore does not need.
    auto* removal = new Removal{options_.browser_data_dir, std::move(*callback)};
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(browser_context_.get());
    // The engine forgets what it holds first: a folder removed under a running
    // network process would be written again.
    webkit_website_data_manager_clear(
        manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Takes ownership back, so the Removal is freed whichever way the clear ended.
          std::unique_ptr<Removal> r(static_cast<Removal*>(data));
          GError* raw = nullptr;
          webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                   &raw);
          GErrorPtr failure(raw);
          Status outcome;
          if (failure) outcome = error(failure->message);
          // Only after a successful clear. If the engine reported an error, the folder stays and
          // `done` gets that error.
          if (outcome.has_value()) outcome = detail::remove_folder(r->folder);
          if (r->done) r->done(std::move(outcome));
        },
        removal);
  });
  (void)posted;  // the loop has ended: nothing is left to forget
}

// Looks the entry up directly instead of through call_on_main, so it must be called on the main
// thread. The pointer is borrowed: no reference is added, and it is good only while the webview
// exists.
void* GtkDesktop::native_webview(std::string_view label) {
  WebviewEntry* entry = find_webview_entry(label);
  return entry == nullptr ? nullptr : static_cast<void*>(entry->view);
}

// The returned Status tells only whether the webview was found; the script's value or error
// arrives later through `done`. When the label is unknown, `done` is not called.
Status GtkDesktop::evaluate_script(std::string_view webview_label, std::string script,
                                   std::function<void(Result<std::string>)> done) {
  return call_on_main([&]() -> Status {
    WebviewEntry* entry = find_webview_entry(webview_label);
    if (entry == nullptr) return error(webview_not_found(webview_label));
    evaluate(entry->view, script, std::move(done));
    return {};
  });
}

// Serves the app's own files from the asset source. An address without a usable path, a missing
// source and a source that has no such file all end in the same 404.
void GtkDesktop::handle_app_request(WebKitURISchemeRequest* request) {
  BV_CHECK_THREAD(main_thread_);
  const auto path = detail::app_path(webkit_uri_scheme_request_get_uri(request));
  std::optional<Asset> asset;
  if (path && options_.assets) {
    try {
      asset = options_.assets(*path);
    } catch (...) {
      // A source must not throw; the page gets a failed load, the loop goes on.
      logging::write("{} asset source failed for {}", log_tag, *path);
      // The exception has to stop here, since the caller is a C callback of WebKit, and the
      // request still needs an answer or the page would wait for it.
      fail_request(request, "asset source failed");
      return;
    }
  }
  if (!asset) {
    const std::string text = "not found";
    finish_request(request, {404, "text/plain; charset=utf-8", {text.begin(), text.end()}});
    return;
  }
  // Only the type and the body are moved out, so the headers passed beside them are still whole.
  finish_request(request, {200, std::move(asset->mime_type), std::move(asset->body)},
                 asset->headers);
}

// Answers the page's calls to native code. A GET for the channel stream opens that stream, a POST
// runs a command, and anything else gets 405; a GET naming an ordinary command is thus a 405, not
// a call.
void GtkDesktop::handle_ipc_request(WebKitURISchemeRequest* request) {
  BV_CHECK_THREAD(main_thread_);
  const WebviewEntry* caller = find_webview_entry(webkit_uri_scheme_request_get_web_view(request));
  // The caller is recognised by the view that sent the request, not by anything the page claims.
  // Views without an entry and browser pages are turned away before the address is read.
  if (caller == nullptr || caller->context != WebContextKind::app) {
    fail_request(request, "unknown caller");
    return;
  }
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // The page's origin differs from the ipc scheme, so without this header the engine would keep
  // the answer from the page's script. It goes with refusals too, so that the page can read their
  // text.
  const Headers cors{{"Access-Control-Allow-Origin", std::string(app_origin)}};
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (method != nullptr && std::string_view(method) == "GET" &&
      detail::ipc_command(uri) == detail::channel_stream_name) {
    open_channel_stream(caller->id, request, cors);
    return;
  }
  if (method == nullptr || std::string_view(method) != "POST") {
    const std::string text = "IPC calls are POST requests";
    finish_request(request, {405, "text/plain; charset=utf-8", {text.begin(), text.end()}}, cors);
    return;
  }
  auto command = detail::ipc_command(uri);
  if (!command) {
    finish_request(request, detail::rejection_response(fmt::format("Command {} not found", uri)),
                   cors);
    return;
  }
  // A command may finish long after this function has returned. The reply's closure shares this
  // reference, which keeps the request alive until it is answered.
  auto held = std::make_shared<RequestRef>(request, queue()->main_thread());
  auto reply = std::make_shared<detail::PendingReply>(
      queue(), [held, cors](std::optional<detail::Response> response) {
        // No response means the command ended without giving one; the request is failed so that
        // the page's call does not stay open.
        if (response) {
          finish_request(held->get(), std::move(*response), cors);
        } else {
          fail_request(held->get(), "the command ended without an answer");
        }
      });
  dispatch_request({caller->id, caller->label, caller->window_label}, std::move(*command),
                   request_header(request, "Content-Type"), read_body(request), std::move(reply));
}

// Opens the long-lived response through which the page receives binary channel messages: the
// reading end becomes the body of the request, the writing end stays here.
void GtkDesktop::open_channel_stream(std::uint64_t webview_id, WebKitURISchemeRequest* request,
                                     const Headers& cors) {
  Result<ChannelStream::Opened> opened = ChannelStream::open();
  if (!opened.has_value()) {
    logging::write("[IPC] {}", opened.error());
    fail_request(request, opened.error());
    return;
  }
  GObjectPtr<GInputStream> body(opened->body);
  // From here on deliver_to_page and direct_bytes find the stream under this id.
  // on_webview_destroyed puts nullptr in its place.
  streams_->put(webview_id, std::move(opened->stream));
  Headers headers = cors;
  headers.emplace_back("Cache-Control", "no-store");
  finish_with_stream(request, body.get(), "application/octet-stream", headers);
}

// Lists the pages that have the bridge; browser webviews are left out.
std::vector<detail::PageRef> GtkDesktop::app_pages() {
  BV_CHECK_THREAD(main_thread_);
  std::vector<detail::PageRef> pages;
  for (const auto& w : webviews_) {
    if (w->context == WebContextKind::app) pages.push_back({w->id, w->label, w->window_label});
  }
  return pages;
}

// Hands one message to the page with this id. If the webview has gone in the meantime, the loop
// finds no match and the message is dropped without an error.
void GtkDesktop::deliver_to_page(std::uint64_t webview_id, const detail::PageMessage& message) {
  BV_CHECK_THREAD(main_thread_);
  for (const auto& w : webviews_) {
    if (w->id != webview_id) continue;
    // Binary channel messages take the page's stream while it takes frames.
    if (message.kind == detail::PageMessage::Kind::channel && message.data_kind == "bytes") {
      // The shared pointer keeps the stream alive during the write. With no stream, or when write
      // returns false, the message goes as a script instead, so it is still delivered.
      const std::shared_ptr<ChannelStream> stream = streams_->find(webview_id);
      if (stream && stream->write(message.channel, message.index, message.bytes)) return;
    }
    evaluate(w->view, message.script(), {});
    return;
  }
}

// Gives a writer that captures streams_ and the id but not the GtkDesktop. It looks the stream up
// at each call, so it follows a stream that was opened or dropped since. False means the payload
// was not taken and the caller has to send it another way.
detail::DirectBytes GtkDesktop::direct_bytes(std::uint64_t webview_id) {
  return [streams = streams_, webview_id](std::uint64_t channel, std::uint64_t index,
                                          std::span<const std::uint8_t> payload) {
    const std::shared_ptr<ChannelStream> stream = streams->find(webview_id);
    return stream && stream->write(channel, index, payload);
  };
}

// An empty folder gives a context that keeps its data in memory only. Otherwise both kinds of
// files go below the one folder: for /x, the data to /x/data and the cache to /x/cache.
GObjectPtr<WebKitWebContext> GtkDesktop::make_context(const std::filesystem::path& data_dir) {
  GObjectPtr<WebKitWebsiteDataManager> manager;
  if (data_dir.empty()) {
    manager.reset(webkit_website_data_manager_new_ephemeral());
  } else {
    const std::string data = (data_dir / "data").string();
    const std::string cache = (data_dir / "cache").string();
    manager.reset(webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                  "base-cache-directory", cache.c_str(), nullptr));
  }
  return GObjectPtr<WebKitWebContext>(
      webkit_web_context_new_with_website_data_manager(manager.get()));
}

// Connects the app context's schemes to their handlers. The targets stand between WebKit and the
// GtkDesktop: the context may still deliver a request when the desktop is going away, and a null
// `desktop` then fails it.
void GtkDesktop::register_app_schemes() {
  app_target_ = new SchemeTarget{this};
  // Both handlers share one target; the second registration frees it with
  // the context.
  const std::string asset_scheme(app_scheme);
  webkit_web_context_register_uri_scheme(
      app_context_.get(), asset_scheme.c_str(),
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* target = static_cast<SchemeTarget*>(data);
        if (target->desktop == nullptr) return fail_request(request, "shutting down");
        target->desktop->handle_app_request(request);
      },
      app_target_, nullptr);
  webkit_web_context_register_uri_scheme(
      app_context_.get(), "ipc",
      [](WebKitURISchemeRequest* request, gpointer data) {
        auto* target = static_cast<SchemeTarget*>(data);
        if (target->desktop == nullptr) return fail_request(request, "shutting down");
        target->desktop->handle_ipc_request(request);
      },
      app_target_, [](gpointer data) { delete static_cast<SchemeTarget*>(data); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app_context_.get());
  // Secure, so that requests to these schemes do not count as mixed content; CORS-enabled, so that
  // pages of another origin may request them at all.
  for (const char* scheme : {asset_scheme.c_str(), "ipc"}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  for (const auto& [name, handler] : options_.schemes) {
    auto* target = new ExtraSchemeTarget{this, handler};
    // A plain pointer for reaching the target later, not ownership: the destroy function given
    // below deletes it.
    extra_targets_.push_back(target);
    webkit_web_context_register_uri_scheme(
        app_context_.get(), name.c_str(),
        [](WebKitURISchemeRequest* request, gpointer data) {
          auto* t = static_cast<ExtraSchemeTarget*>(data);
          if (t->desktop == nullptr) return fail_request(request, "shutting down");
          t->desktop->handle_extra_request(request, t->handler);
        },
        target, [](gpointer data) { delete static_cast<ExtraSchemeTarget*>(data); });
    webkit_security_manager_register_uri_scheme_as_secure(security, name.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
  }
}

// Turns a WebKit request for one of the configured schemes into a SchemeRequest for its handler,
// which may answer later through the responder. As with ipc, only app pages are served.
void GtkDesktop::handle_extra_request(WebKitURISchemeRequest* request,
                                      const SchemeHandler& handler) {
  const WebviewEntry* caller = find_webview_entry(webkit_uri_scheme_request_get_web_view(request));
  if (caller == nullptr || caller->context != WebContextKind::app) {
    fail_request(request, "unknown caller");
    return;
  }
  SchemeRequest in;
  in.uri = webkit_uri_scheme_request_get_uri(request);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  in.method = method == nullptr ? "GET" : method;
  // There may be no headers at all; the handler then sees an empty list.
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&it, &name, &value)) in.headers.emplace_back(name, value);
  }
  in.webview_label = caller->label;
  // The responder holds the request, so it outlives this function for as long as the handler keeps
  // the responder.
  auto responder = std::make_shared<GtkSchemeResponder>(
      std::make_shared<RequestRef>(request, queue()->main_thread()), queue());
  try {
    handler(std::move(in), std::move(responder));
  } catch (...) {
    // A handler must not throw; the dropped responder answers 500.
    logging::write("{} scheme handler failed", log_tag);
  }
}

// Keeps app webviews on the app's own pages. FALSE leaves the decision to WebKit's default
// handling, TRUE says it was made here. New-window actions match none of the exceptions below, so
// even a link to an app page is refused if it asks for a new window.
gboolean GtkDesktop::on_app_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer data) {
  auto* entry = static_cast<WebviewEntry*>(data);
  // Response decisions are another type, for which the cast below would be wrong.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string target = request_uri(action);
  // about:blank and about:srcdoc are the empty documents of frames.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (detail::is_app_url(target) || target.starts_with("about:"))) {
    return FALSE;
  }
  // A file the page made for the user (a download link to an object URL of the page's own)
  // is saved like a browser saves it: in the user's download folder.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && detail::is_app_blob_url(target)) {
    webkit_policy_decision_download(decision);
    return TRUE;
  }
  // WebKit loads a dropped file as a page when the page does not take the drop
  // itself. In a window with drag and drop enabled the page was told of the drop
  // (file_drop_event) and the file is neither loaded nor handed on.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && entry->file_drop &&
      entry->file_drop->is_dropped_file(target)) {
    // Ignored without calling refused(), so the refused_navigation callback does not hear of a
    // dropped file.
    webkit_policy_decision_ignore(decision);
    logging::write("{} webview {} did not load the file dropped on it", log_tag, entry->label);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  entry->owner->refused(*entry, target);
  return TRUE;
}

// Refuses windows opened by script. Returning no widget tells WebKit that there is no new view.
GtkWidget* GtkDesktop::on_app_create(WebKitWebView*, WebKitNavigationAction* action,
                                     gpointer data) {
  auto* entry = static_cast<WebviewEntry*>(data);
  entry->owner->refused(*entry, request_uri(action));
  return nullptr;
}

std::string GtkDesktop::request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request == nullptr ? nullptr : webkit_uri_request_get_uri(request);
  return uri == nullptr ? std::string{} : std::string(uri);
}

// Reports a refusal that has already been made; the callback is optional and cannot change the
// outcome.
void GtkDesktop::refused(const WebviewEntry& entry, std::string_view url) {
  logging::write("{} refused navigation of webview {} to {}", log_tag, entry.label, url);
  if (options_.refused_navigation) options_.refused_navigation(entry.label, url);
}

// Runs a script in the page and gives its value to `done` as JSON text: `1 + 1` arrives as 2, and
// a string arrives with its quotes.
void GtkDesktop::evaluate(WebKitWebView* view, const std::string& script,
                          std::function<void(Result<std::string>)> done) {
  // Without a callback nobody waits for the result, so WebKit gets none either and a script error
  // is dropped. deliver_to_page sends its messages this way.
  if (!done) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
    return;
  }
  // The function must outlive this call, so it goes to the heap; the completion takes it back into
  // a unique_ptr and frees it after calling it.
  auto* callback = new std::function<void(Result<std::string>)>(std::move(done));
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> finish(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        GError* raw_error = nullptr;
        GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(
            WEBKIT_WEB_VIEW(source), result, &raw_error));
        GErrorPtr failure(raw_error);
        if (failure) return (*finish)(error(failure->message));
        // JSON has no undefined, so a script without a value, such as `void 0`, gives null. So
        // does a value that has no JSON form.
        if (!value || jsc_value_is_undefined(value.get())) return (*finish)(std::string("null"));
        GCharPtr json(jsc_value_to_json(value.get(), 0));
        (*finish)(json ? std::string(json.get()) : std::string("null"));
      },
      callback);
}

// The entry stays owned by webviews_. Adding other webviews does not move it, since the vector
// holds pointers, but destroying its view frees it.
WebviewEntry* GtkDesktop::find_webview_entry(std::string_view label) {
  BV_CHECK_THREAD(main_thread_);
  for (const auto& w : webviews_) {
    if (w->label == label) return w.get();
  }
  return nullptr;
}

// Finds who sent a request, from the view WebKit names. It returns nullptr for a view that has no
// entry, or no longer has one.
WebviewEntry* GtkDesktop::find_webview_entry(WebKitWebView* view) {
  BV_CHECK_THREAD(main_thread_);
  for (const auto& w : webviews_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

}  // namespace platform::desktop::gtk::impl
