// The device queries of the PulseAudio back end: one introspection operation
// each, its results copied out on the loop thread.
#include "platform/audio/detail/pulse_queries.h"

#include <charconv>
#include <cstring>

#include "platform/audio/detail/pulse_convert.h"

namespace platform::audio::detail {

namespace {

// The whole text must be a number: "1234" gives 1234, while "12a" stops at the letter and gives
// nullopt, as do an absent property and a value too large for 64 bits.
std::optional<std::int64_t> pid_property(pa_proplist* properties) {
  const std::string text = property(properties, PA_PROP_APPLICATION_PROCESS_ID);
  std::int64_t value = 0;
  const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || code != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Shared by playback and capture streams; device is a sink index for the former and a source index
// for the latter.
ClientStream client_from(std::uint32_t index, std::uint32_t device, pa_proplist* properties,
                         int corked) {
  ClientStream stream;
  stream.index = index;
  stream.device = device;
  stream.app_name = property(properties, PA_PROP_APPLICATION_NAME);
  stream.process_binary = property(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
  stream.pid = pid_property(properties);
  stream.corked = corked != 0;
  return stream;
}

// The state of one list operation: its items, and the error of a failed one.
template <class T>
struct ListState {
  Completion completion;
  std::vector<T> items;
  // Written on the loop thread before finish() and read by the caller after run() returns, so it
  // needs no lock of its own.
  bool failed = false;
};

// libpulse calls this once per item with eol at 0, then a last time with no item: eol is positive
// at the end of the list and negative on failure. Two sinks thus make three calls, and only the
// third finishes the completion. Convert is a template argument because a C callback cannot
// capture it.
template <class Info, class T, T (*Convert)(const Info&)>
void list_callback(pa_context* /*context*/, const Info* info, int eol, void* userdata) {
  auto* state = static_cast<ListState<T>*>(userdata);
  if (eol < 0) state->failed = true;
  if (eol != 0) {
    // Both endings must finish the completion, or a failed query would wait out the whole limit.
    state->completion.finish();
    return;
  }
  if (info != nullptr) state->items.push_back(Convert(*info));
}

ClientStream sink_input_from(const pa_sink_input_info& info) {
  return client_from(info.index, info.sink, info.proplist, info.corked);
}
ClientStream source_output_from(const pa_source_output_info& info) {
  return client_from(info.index, info.source, info.proplist, info.corked);
}

// Starts one list operation through PulseLoop::run and turns its outcome into items or an error. A
// non-empty not_found replaces the server's text when the entity does not exist; the view only has
// to last for this call, since the error gets its own copy.
template <class T, class Start>
Result<std::vector<T>> run_list(PulseLoop& loop, std::string_view not_found, Start&& start) {
  // The state can live on the stack because run() takes the loop lock again before it returns: by
  // then a finishing callback has left, and an operation that timed out has been cancelled.
  ListState<T> state;
  pa_context* used = nullptr;
  // BV_TRY leaves early when there is no connection, the operation cannot start or the limit
  // passes; state.failed covers only a failure reported through the callback.
  BV_TRY(loop.run(state.completion, [&](pa_context* context) {
    used = context;
    return start(context, &state);
  }));
  if (state.failed) {
    LoopLock lock(loop.loop());
    // Only the lookups by name pass a text here; the full lists pass an empty one and report the
    // context's error.
    if (!not_found.empty() && used != nullptr && pa_context_errno(used) == PA_ERR_NOENTITY)
      return error(std::string(not_found));
    return error(used != nullptr ? PulseLoop::context_error(used) : std::string("failed"));
  }
  // The move is needed because items is a member, which a plain return would copy.
  return std::move(state.items);
}

}  // namespace

Result<ServerInfo> query_server_info(PulseLoop& loop) {
  struct State {
    Completion completion;
    ServerInfo info;
  } state;
  BV_TRY(loop.run(state.completion, [&](pa_context* context) {
    // The callback captures nothing, so it converts to the C function pointer libpulse takes; the
    // state reaches it through userdata.
    return pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
          auto* s = static_cast<State*>(userdata);
          // The record is converted before finish() wakes the caller, as it is gone once the
          // callback returns.
          if (info != nullptr) s->info = server_from(*info);
          s->completion.finish();
        },
        &state);
  }));
  return std::move(state.info);
}

Result<std::vector<SinkInfo>> query_sinks(PulseLoop& loop) {
  return run_list<SinkInfo>(loop, {}, [](pa_context* context, ListState<SinkInfo>* state) {
    return pa_context_get_sink_info_list(context, list_callback<pa_sink_info, SinkInfo, sink_from>,
                                         state);
  });
}

Result<std::vector<SourceInfo>> query_sources(PulseLoop& loop) {
  return run_list<SourceInfo>(loop, {}, [](pa_context* context, ListState<SourceInfo>* state) {
    return pa_context_get_source_info_list(
        context, list_callback<pa_source_info, SourceInfo, source_from>, state);
  });
}

Result<SinkInfo> query_sink(PulseLoop& loop, std::string_view name) {
  // libpulse needs a null-terminated name, which a string_view does not promise.
  const std::string key(name);
  BV_ASSIGN_OR_RETURN(
      auto items, run_list<SinkInfo>(loop, "No such output device: " + key,
                                     [&](pa_context* context, ListState<SinkInfo>* state) {
                                       return pa_context_get_sink_info_by_name(
                                           context, key.c_str(),
                                           list_callback<pa_sink_info, SinkInfo, sink_from>, state);
                                     }));
  // A reply that ends without an item and without an error is reported like an unknown name, which
  // also keeps front() off an empty vector.
  if (items.empty()) return error("No such output device: " + key);
  return std::move(items.front());
}

Result<SourceInfo> query_source(PulseLoop& loop, std::string_view name) {
  const std::string key(name);
  BV_ASSIGN_OR_RETURN(
      auto items, run_list<SourceInfo>(loop, "No such input device: " + key,
                                       [&](pa_context* context, ListState<SourceInfo>* state) {
                                         return pa_context_get_source_info_by_name(
                                             context, key.c_str(),
                                             list_callback<pa_source_info, SourceInfo, source_from>,
                                             state);
                                       }));
  // As in query_sink, an empty reply becomes the not-found error before front() is reached.
  if (items.empty()) return error("No such input device: " + key);
  return std::move(items.front());
}

Result<std::vector<ClientStream>> query_sink_inputs(PulseLoop& loop) {
  return run_list<ClientStream>(loop, {}, [](pa_context* context, ListState<ClientStream>* state) {
    return pa_context_get_sink_input_info_list(
        context, list_callback<pa_sink_input_info, ClientStream, sink_input_from>, state);
  });
}

Result<std::vector<ClientStream>> query_source_outputs(PulseLoop& loop) {
  // Takes the same path as query_sink_inputs, but source_output_from fills device from
  // info.source, so the two lists' device numbers must not be mixed.
  return run_list<ClientStream>(loop, {}, [](pa_context* context, ListState<ClientStream>* state) {
    return pa_context_get_source_output_info_list(
        context, list_callback<pa_source_output_info, ClientStream, source_output_from>, state);
  });
}

}  // namespace platform::audio::detail
