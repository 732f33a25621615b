/*
 * Bridges WebKit's asynchronous calls to one-shot std::function callbacks. Each call moves `done`
 * into a heap object whose raw pointer travels through the C API as user data; the completion
 * lambda takes it back, finishes the WebKit call and answers with a value or an error text.
 * Nothing is kept between calls, so several may be pending at once.
 */
#if BRISVALE_DEV_BUILD
#include "platform/dev_probe/detail/page_ops.h"

#include <cairo.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace platform::dev_probe::detail {

namespace {

template <class T>
using Done = std::function<void(Result<T>)>;

// Takes back ownership of the callback allocated at the call site, so each return in the
// completion lambda frees it. Call it once per `data`: a second call would free it twice.
template <class T>
std::unique_ptr<Done<T>> take(gpointer data) {
  return std::unique_ptr<Done<T>>(static_cast<Done<T>*>(data));
}

// `failure` must not be null. Its message is copied before the error that owns it is freed.
std::string take_error(GError* failure) {
  std::string text = failure->message != nullptr ? failure->message : "unknown failure";
  g_error_free(failure);
  return text;
}

}  // namespace

void evaluate(void* view, const std::string& script,
              std::function<void(Result<std::string>)> done) {
  // The expression becomes the body of an async function, so a promise is awaited.
  const std::string body = "return (" + script + "\n);";
  // The newline before the closing parenthesis keeps a script that ends in a line comment valid:
  // with `1+1 // sum` on the same line, `);` would be commented out.
  webkit_web_view_call_async_javascript_function(
      WEBKIT_WEB_VIEW(view), body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr,
      nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto finish = take<std::string>(data);
        GError* failure = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &failure);
        if (value == nullptr) {
          (*finish)(error(failure != nullptr ? take_error(failure) : std::string("no value")));
          return;
        }
        // JSON has no undefined, and the conversion can also yield no text, for a function say;
        // both leave the answer as `null`.
        std::string json = "null";
        if (!jsc_value_is_undefined(value)) {
          char* text = jsc_value_to_json(value, 0);
          if (text != nullptr) json = text;
          g_free(text);
        }
        g_object_unref(value);
        (*finish)(std::move(json));
      },
      new Done<std::string>(std::move(done)));
}

void snapshot(void* view, std::function<void(Result<std::vector<std::uint8_t>>)> done) {
  webkit_web_view_get_snapshot(
      WEBKIT_WEB_VIEW(view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto finish = take<std::vector<std::uint8_t>>(data);
        GError* failure = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &failure);
        if (surface == nullptr) {
          (*finish)(error(failure != nullptr ? take_error(failure) : std::string("no snapshot")));
          return;
        }
        std::vector<std::uint8_t> png;
        // Cairo hands over the PNG in pieces, in order, so the writer appends each one to `png`.
        const cairo_status_t written = cairo_surface_write_to_png_stream(
            surface,
            [](void* closure, const unsigned char* bytes, unsigned int length) {
              auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
              out->insert(out->end(), bytes, bytes + length);
              return CAIRO_STATUS_SUCCESS;
            },
            &png);
        cairo_surface_destroy(surface);
        if (written != CAIRO_STATUS_SUCCESS) {
          (*finish)(
              error(std::string("cannot encode the snapshot: ") + cairo_status_to_string(written)));
          return;
        }
        (*finish)(std::move(png));
      },
      new Done<std::vector<std::uint8_t>>(std::move(done)));
}

}  // namespace platform::dev_probe::detail
#endif
