// Commands called through an app page's script message handler: one message to
// this process and one reply back, instead of the request, response and body
// transfers of a fetch of ipc://localhost/<command>. What a command answers is
// the same on both paths; only the envelope differs (see
// detail::ipc_message_handler).
#include <optional>
#include <string>
#include <thread>

#include "core/encoding.h"
#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

namespace {

// The text of a string element of `array`, bytes unchanged; nullopt when the
// element is missing or not a string.
std::optional<std::string> string_at(JSCValue* array, guint index) {
  GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(array, index));
  if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
  GBytesPtr bytes(jsc_value_to_string_as_bytes(item.get()));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data == nullptr ? "" : data, size);
}

// [status, content type, body]: JSON and rejection bodies as text, raw bytes as
// base64.
GObjectPtr<JSCValue> reply_value(JSCContext* context, const detail::Response& response) {
  std::string body;
  if (response.content_type == "application/octet-stream") {
    body = core::encoding::base64_encode(response.body);
  } else {
    body.assign(response.body.begin(), response.body.end());
  }
  GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
  GPtrArray* items = g_ptr_array_new_with_free_func(g_object_unref);
  g_ptr_array_add(items, jsc_value_new_number(context, response.status));
  g_ptr_array_add(items, jsc_value_new_string(context, response.content_type.c_str()));
  g_ptr_array_add(items, jsc_value_new_string_from_bytes(context, bytes.get()));
  GObjectPtr<JSCValue> array(jsc_value_new_array_from_garray(context, items));
  g_ptr_array_unref(items);
  return array;
}

}  // namespace

void GtkDesktop::handle_ipc_message(const WebviewEntry& caller, JSCValue* message,
                                    WebKitScriptMessageReply* reply) {
  BV_CHECK_THREAD(main_thread_);
  std::optional<std::string> command;
  std::optional<std::string> args;
  if (jsc_value_is_array(message)) {
    command = string_at(message, 0);
    args = string_at(message, 1);
  }
  if (!command || !args) {
    webkit_script_message_reply_return_error_message(reply, "malformed IPC message");
    return;
  }
  // Both stay alive until the answer, which may come from another thread later.
  // Released on the main thread only; a late drop elsewhere (the loop ended)
  // leaks them rather than touch WebKit off its thread.
  class Held {
   public:
    Held(JSCValue* message, WebKitScriptMessageReply* reply, std::thread::id main)
        : context_(JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))),
          reply_(webkit_script_message_reply_ref(reply)),
          main_(main) {}
    ~Held() {
      if (std::this_thread::get_id() != main_) return;
      g_object_unref(context_);
      webkit_script_message_reply_unref(reply_);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    JSCContext* context() const { return context_; }
    WebKitScriptMessageReply* reply() const { return reply_; }

   private:
    JSCContext* context_;
    WebKitScriptMessageReply* reply_;
    std::thread::id main_;
  };
  auto held = std::make_shared<Held>(message, reply, queue()->main_thread());
  auto answer = std::make_shared<detail::PendingReply>(
      queue(), [held](std::optional<detail::Response> response) {
        if (!response) {
          webkit_script_message_reply_return_error_message(held->reply(),
                                                           "the command ended without an answer");
          return;
        }
        GObjectPtr<JSCValue> value = reply_value(held->context(), *response);
        webkit_script_message_reply_return_value(held->reply(), value.get());
      });
  dispatch({caller.id, caller.label, caller.window_label}, std::move(*command),
           detail::Payload(std::move(*args)), std::move(answer));
}

}  // namespace platform::desktop::gtk::impl
