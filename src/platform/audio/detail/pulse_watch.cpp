#include "platform/audio/detail/pulse_watch.h"

#include <sys/time.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/audio/detail/pulse_convert.h"

namespace platform::audio::detail {

namespace {

constexpr std::chrono::milliseconds kFirstRetry{100};
constexpr std::chrono::milliseconds kLongestRetry{2000};
constexpr auto kEvents = static_cast<pa_subscription_mask_t>(
    PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE);

}  // namespace

struct PulseWatch::Core {
  Core(std::shared_ptr<PulseLoop> l, std::string name)
      : loop(std::move(l)),
        client_name(std::move(name)),
        current(std::make_shared<const DeviceSnapshot>()) {}

  // All of the following under the loop lock (the loop thread holds it while it
  // runs callbacks).
  std::shared_ptr<PulseLoop> loop;
  std::string client_name;
  pa_context* context = nullptr;
  pa_time_event* retry = nullptr;
  std::chrono::milliseconds retry_delay = kFirstRetry;
  bool stopped = false;
  bool reading = false;
  bool read_again = false;
  bool read_failed = false;
  int pending_parts = 0;
  DeviceSnapshot next;  // the read in progress
  std::uint64_t version = 0;
  std::map<std::uint64_t, DeviceListener> listeners;
  std::uint64_t next_listener = 1;

  mutable std::mutex snapshot_mutex;
  std::shared_ptr<const DeviceSnapshot> current;  // guarded by snapshot_mutex

  pa_mainloop_api* api() const { return pa_threaded_mainloop_get_api(loop->loop()); }

  void connect() {
    drop_context();
    context = pa_context_new(api(), client_name.c_str());
    if (context == nullptr) {
      schedule_retry();
      return;
    }
    pa_context_set_state_callback(context, on_state, this);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      drop_context();
      schedule_retry();
    }
  }

  void drop_context() {
    if (context == nullptr) return;
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    reading = false;
    read_again = false;
    pending_parts = 0;
  }

  void schedule_retry() {
    if (stopped) return;
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(retry_delay.count()) * PA_USEC_PER_MSEC);
    if (retry == nullptr) {
      retry = api()->time_new(api(), &when, on_retry, this);
    } else {
      api()->time_restart(retry, &when);
    }
    retry_delay = std::min(retry_delay * 2, kLongestRetry);
  }

  void stop() {
    stopped = true;
    drop_context();
    if (retry != nullptr) api()->time_free(retry);
    retry = nullptr;
    listeners.clear();
  }

  // The connection is gone: nothing is known until the next one has been read.
  void lost() {
    reading = false;
    read_again = false;
    pending_parts = 0;
    bool was_known = false;
    {
      std::lock_guard lock(snapshot_mutex);
      was_known = current->known;
    }
    if (was_known) publish(DeviceSnapshot{});
    schedule_retry();
  }

  void start_read() {
    if (context == nullptr) return;
    if (reading) {
      read_again = true;
      return;
    }
    reading = true;
    read_again = false;
    read_failed = false;
    next = DeviceSnapshot{};
    pending_parts = 3;
    pa_operation* operations[] = {
        pa_context_get_server_info(context, on_server_info, this),
        pa_context_get_sink_info_list(context, on_sink, this),
        pa_context_get_source_info_list(context, on_source, this),
    };
    for (pa_operation* operation : operations) {
      if (operation == nullptr) {
        // The context is failing: its state callback reports the loss.
        read_failed = true;
        --pending_parts;
      } else {
        pa_operation_unref(operation);
      }
    }
    if (pending_parts == 0) reading = false;
  }

  void part_done() {
    if (--pending_parts > 0) return;
    reading = false;
    if (!read_failed) {
      next.known = true;
      publish(std::move(next));
    }
    next = DeviceSnapshot{};
    if (read_again || read_failed) start_read();
  }

  void publish(DeviceSnapshot snapshot) {
    snapshot.version = ++version;
    auto shared = std::make_shared<const DeviceSnapshot>(std::move(snapshot));
    {
      std::lock_guard lock(snapshot_mutex);
      current = shared;
    }
    for (const auto& [id, listener] : listeners) listener(*shared);
  }

  static void on_state(pa_context* c, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (c != core->context || core->stopped) return;
    const pa_context_state_t state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
      core->retry_delay = kFirstRetry;
      pa_context_set_subscribe_callback(c, on_event, core);
      if (pa_operation* subscribed = pa_context_subscribe(c, kEvents, nullptr, nullptr))
        pa_operation_unref(subscribed);
      core->start_read();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
      core->lost();
    }
  }

  static void on_retry(pa_mainloop_api* /*api*/, pa_time_event* /*event*/,
                       const struct timeval* /*when*/, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (!core->stopped) core->connect();
  }

  static void on_event(pa_context* c, pa_subscription_event_type_t /*type*/, std::uint32_t,
                       void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (c == core->context && !core->stopped) core->start_read();
  }

  static void on_server_info(pa_context* c, const pa_server_info* info, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (c != core->context || !core->reading) return;
    if (info != nullptr) {
      core->next.info = server_from(*info);
    } else {
      core->read_failed = true;
    }
    core->part_done();
  }

  static void on_sink(pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (c != core->context || !core->reading) return;
    if (eol == 0) {
      if (info != nullptr) core->next.sinks.push_back(sink_from(*info));
      return;
    }
    if (eol < 0) core->read_failed = true;
    core->part_done();
  }

  static void on_source(pa_context* c, const pa_source_info* info, int eol, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (c != core->context || !core->reading) return;
    if (eol == 0) {
      if (info != nullptr) core->next.sources.push_back(source_from(*info));
      return;
    }
    if (eol < 0) core->read_failed = true;
    core->part_done();
  }
};

namespace {

class Registration final : public DeviceWatch {
 public:
  Registration(std::weak_ptr<PulseWatch::Core> core, std::shared_ptr<PulseLoop> loop,
               std::uint64_t id)
      : core_(std::move(core)), loop_(std::move(loop)), id_(id) {}
  ~Registration() override {
    LoopLock lock(loop_->loop());
    if (auto core = core_.lock()) core->listeners.erase(id_);
  }

 private:
  std::weak_ptr<PulseWatch::Core> core_;
  std::shared_ptr<PulseLoop> loop_;
  std::uint64_t id_;
};

}  // namespace

PulseWatch::PulseWatch(std::shared_ptr<PulseLoop> loop, std::string client_name)
    : core_(std::make_shared<Core>(std::move(loop), std::move(client_name))) {
  LoopLock lock(core_->loop->loop());
  core_->connect();
}

PulseWatch::~PulseWatch() {
  LoopLock lock(core_->loop->loop());
  core_->stop();
}

std::shared_ptr<const DeviceSnapshot> PulseWatch::snapshot() const {
  std::lock_guard lock(core_->snapshot_mutex);
  return core_->current;
}

std::unique_ptr<DeviceWatch> PulseWatch::add(DeviceListener listener) {
  LoopLock lock(core_->loop->loop());
  const std::uint64_t id = core_->next_listener++;
  core_->listeners.emplace(id, std::move(listener));
  return std::make_unique<Registration>(core_, core_->loop, id);
}

}  // namespace platform::audio::detail
