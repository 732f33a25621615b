#include "platform/audio_file/audio_file.h"

#include <fmt/format.h>
#include <gst/app/gstappsink.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace platform::audio_file {
namespace {

using Clock = std::chrono::steady_clock;

// A constant description (the file's path is set as a property, never parsed):
// decodebin picks the demuxer and decoder, audioconvert hands over 32-bit
// floats in the file's own rate and channel layout.
constexpr const char* pipeline_description =
    "filesrc name=source ! decodebin ! audioconvert ! "
    "audio/x-raw,format=F32LE,layout=interleaved ! appsink name=sink sync=false";
constexpr GstClockTime pull_step = 100 * GST_MSECOND;

struct ObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
struct SampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct TextFree {
  void operator()(gchar* text) const { g_free(text); }
};
template <typename T>
using Object = std::unique_ptr<T, ObjectUnref>;

// The pipeline stopped (its threads joined) and released on every path.
struct Pipeline {
  Object<GstElement> element;
  ~Pipeline() {
    if (element) gst_element_set_state(element.get(), GST_STATE_NULL);
  }
};

Status initialise() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* raw = nullptr;
    if (gst_init_check(nullptr, nullptr, &raw) == FALSE) {
      std::unique_ptr<GError, ErrorFree> owned(raw);
      failure = owned ? owned->message : "initialisation failed";
    }
  });
  if (!failure.empty()) return error(fmt::format("GStreamer is unavailable: {}", failure));
  return {};
}

// The text of an error message on the bus; decodebin's missing-plugin error
// names the missing decoder.
std::string bus_error(GstMessage* message) {
  GError* raw = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &raw, &debug);
  std::unique_ptr<GError, ErrorFree> owned(raw);
  std::unique_ptr<gchar, TextFree> detail(debug);
  if (owned && owned->domain == GST_CORE_ERROR && owned->code == GST_CORE_ERROR_MISSING_PLUGIN) {
    return fmt::format("no decoder for this file ({})", owned->message);
  }
  if (owned && owned->domain == GST_STREAM_ERROR &&
      (owned->code == GST_STREAM_ERROR_TYPE_NOT_FOUND ||
       owned->code == GST_STREAM_ERROR_CODEC_NOT_FOUND ||
       owned->code == GST_STREAM_ERROR_WRONG_TYPE)) {
    return fmt::format("no decoder for this file ({})", owned->message);
  }
  return fmt::format("the decoder failed: {}", owned ? owned->message : "unknown error");
}

// Appends one sample's floats; the format of the first one holds for the file.
Status take(GstSample* sample, Decoded& out, const Limits& limits) {
  GstAudioInfo info;
  GstCaps* caps = gst_sample_get_caps(sample);
  if (caps == nullptr || gst_audio_info_from_caps(&info, caps) == FALSE) {
    return error("the decoder failed: a buffer without an audio format");
  }
  const auto rate = static_cast<std::uint32_t>(GST_AUDIO_INFO_RATE(&info));
  const auto channels = static_cast<std::uint16_t>(GST_AUDIO_INFO_CHANNELS(&info));
  if (out.channels == 0) {
    out.sample_rate = rate;
    out.channels = channels;
  } else if (out.sample_rate != rate || out.channels != channels) {
    return error("the audio format changed inside the file");
  }
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer == nullptr) return {};
  GstMapInfo map;
  if (gst_buffer_map(buffer, &map, GST_MAP_READ) == FALSE) {
    return error("the decoder failed: a buffer could not be read");
  }
  const std::size_t count = map.size / sizeof(float);
  Status kept;
  if (count > limits.max_samples - out.samples.size()) {
    kept = error(fmt::format("the decoded audio holds more than {} samples", limits.max_samples));
  } else {
    const std::size_t at = out.samples.size();
    out.samples.resize(at + count);
    std::memcpy(out.samples.data() + at, map.data, count * sizeof(float));
  }
  gst_buffer_unmap(buffer, &map);
  return kept;
}

}  // namespace

Result<Decoded> decode(const std::filesystem::path& path, const Limits& limits) {
  BV_TRY(initialise());
  const auto deadline = Clock::now() + limits.time_limit;
  GError* parse_error = nullptr;
  Pipeline pipeline{Object<GstElement>(gst_parse_launch(pipeline_description, &parse_error))};
  std::unique_ptr<GError, ErrorFree> parse_owned(parse_error);
  if (!pipeline.element || parse_owned) {
    return error(fmt::format("GStreamer is unavailable: {}",
                             parse_owned ? parse_owned->message : "the pipeline was not made"));
  }
  Object<GstElement> source(gst_bin_get_by_name(GST_BIN(pipeline.element.get()), "source"));
  Object<GstElement> sink(gst_bin_get_by_name(GST_BIN(pipeline.element.get()), "sink"));
  if (!source || !sink) return error("GStreamer is unavailable: the pipeline lacks its ends");
  g_object_set(source.get(), "location", path.c_str(), nullptr);
  Object<GstBus> bus(gst_element_get_bus(pipeline.element.get()));

  Decoded out;
  if (gst_element_set_state(pipeline.element.get(), GST_STATE_PLAYING) ==
      GST_STATE_CHANGE_FAILURE) {
    std::unique_ptr<GstMessage, MessageUnref> message(
        gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    if (message) return error(bus_error(message.get()));
    return error("the decoder failed: the file could not be opened");
  }
  GstAppSink* app_sink = GST_APP_SINK(sink.get());
  for (;;) {
    std::unique_ptr<GstMessage, MessageUnref> message(
        gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
    if (message) return error(bus_error(message.get()));
    std::unique_ptr<GstSample, SampleUnref> sample(
        gst_app_sink_try_pull_sample(app_sink, pull_step));
    if (sample) {
      BV_TRY(take(sample.get(), out, limits));
    } else if (gst_app_sink_is_eos(app_sink) != FALSE) {
      break;
    }
    if (Clock::now() >= deadline) {
      return error(fmt::format("decoding took longer than {} ms", limits.time_limit.count()));
    }
  }
  if (out.samples.empty() || out.channels == 0) return error("the file holds no audio");
  return out;
}

}  // namespace platform::audio_file
