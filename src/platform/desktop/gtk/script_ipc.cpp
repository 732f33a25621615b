// Commands called through an app page's script message handler: one message to
// this process and one reply back, instead of the request, response and body
// transfers of a fetch of ipc://localhost/<command>. What a command answers is
// the same on both paths; only the envelope differs (see
// detail::ipc_message_handler).
//
// The envelope is kept small because WebKit converts every message and reply
// between the page's script values and this process's: the call is one string
// (no array to build and take apart) and the common answer of a command without
// a result is a bare null (no array of three).
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "core/encoding.h"
#include "platform/desktop/gtk/gtk_desktop_impl.h"

namespace platform::desktop::gtk::impl {

namespace {

struct Call {
  std::string command;
  std::string args;
};

// "<command>\0<JSON arguments>", bytes unchanged; nullopt for any other value or
// a text without the separator. A command name holds no NUL and JSON text holds
// none unescaped, so the first NUL is the separator.
std::optional<Call> read_call(JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  GBytesPtr bytes(jsc_value_to_string_as_bytes(message));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  const std::string_view text(data == nullptr ? "" : data, size);
  const std::size_t cut = text.find('\0');
  if (cut == std::string_view::npos) return std::nullopt;
  return Call{std::string(text.substr(0, cut)), std::string(text.substr(cut + 1))};
}

bool is_unit(const detail::Response& response) {
  constexpr std::string_view null_text = "null";
  return response.status == 200 && response.content_type == "application/json" &&
         std::string_view(reinterpret_cast<const char*>(response.body.data()),
                          response.body.size()) == null_text;
}

// A JSON null answer as null; any other as [status, content type, body]: JSON
// and rejection bodies as text, raw bytes as base64.
GObjectPtr<JSCValue> reply_value(JSCContext* context, const detail::Response& response) {
  if (is_unit(response)) return GObjectPtr<JSCValue>(jsc_value_new_null(context));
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
  // WebKit wraps its script context for each message unless someone holds the
  // wrapper: holding the last one spares that for every later message.
  if (JSCContext* context = jsc_value_get_context(message); context != message_context_.get()) {
    message_context_.reset(JSC_CONTEXT(g_object_ref(context)));
  }
  std::optional<Call> call = read_call(message);
  if (!call) {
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
  dispatch({caller.id, caller.label, caller.window_label}, std::move(call->command),
           detail::Payload(std::move(call->args)), std::move(answer));
}

}  // namespace platform::desktop::gtk::impl
