/*
 * Reads the body and headers of a WebKit URI scheme request into plain C++ values, and ends such a
 * request with a response or an error. In-memory and streamed answers meet in finish(), which
 * builds the response; they differ in where the body stream comes from and whether its length is
 * known. A failure bypasses finish() and hands WebKit a GError. No state is kept between calls.
 */
#include "platform/desktop/gtk/scheme_io.h"

#include <libsoup/soup.h>

#include <string>

#include "platform/desktop/gtk/gobject_ptr.h"

namespace platform::desktop::gtk {

std::vector<std::uint8_t> read_body(WebKitURISchemeRequest* request) {
  std::vector<std::uint8_t> body;
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  // The body is already in memory (the page handed it over whole), so these
  // reads do not wait on anything.
  std::uint8_t chunk[64 * 1024];
  while (true) {
    const gssize n = g_input_stream_read(stream.get(), chunk, sizeof chunk, nullptr, nullptr);
    // 0 is the end of the stream and -1 an error; either way the bytes gathered so far are
    // returned.
    if (n <= 0) break;
    body.insert(body.end(), chunk, chunk + n);
  }
  return body;
}

std::string request_header(WebKitURISchemeRequest* request, const char* name) {
  // The headers belong to the request, so they are not freed here, and the value is copied out.
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (headers == nullptr) return {};
  const char* value = soup_message_headers_get_one(headers, name);
  return value == nullptr ? std::string{} : std::string(value);
}

namespace {

void finish(WebKitURISchemeRequest* request, GInputStream* body, gint64 length, unsigned status,
            const std::string& content_type, const Headers& headers) {
  GObjectPtr<WebKitURISchemeResponse> reply(webkit_uri_scheme_response_new(body, length));
  webkit_uri_scheme_response_set_status(reply.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(reply.get(), content_type.c_str());
  // Headers given here replace the ones WebKit would derive, Content-Type
  // included, so it is repeated among them.
  SoupMessageHeaders* http = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(http, "Content-Type", content_type.c_str());
  // Replacing means the last of several equal names wins, and a Content-Type in headers overrides
  // content_type.
  for (const auto& [name, value] : headers) {
    soup_message_headers_replace(http, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reply.get(), http);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

void finish_request(WebKitURISchemeRequest* request, detail::Response response,
                    const Headers& headers) {
  // The bytes are moved to the heap, not copied, because WebKit may read them after this returns;
  // the last GBytes reference deletes the vector.
  auto* body = new std::vector<std::uint8_t>(std::move(response.body));
  GBytesPtr bytes(g_bytes_new_with_free_func(
      body->data(), body->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  finish(request, stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get())), response.status,
         response.content_type, headers);
}

void finish_with_stream(WebKitURISchemeRequest* request, GInputStream* body,
                        const std::string& content_type, const Headers& headers) {
  // -1 tells WebKit the length is unknown.
  finish(request, body, -1, 200, content_type, headers);
}

void fail_request(WebKitURISchemeRequest* request, std::string_view message) {
  // A string_view need not end in NUL, which g_error_new_literal requires.
  const std::string text(message);
  GErrorPtr e(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text.c_str()));
  webkit_uri_scheme_request_finish_error(request, e.get());
}

}  // namespace platform::desktop::gtk
