/*
 * Gives the people operations their database connection, event sending and time from one Context,
 * and builds the one that serves a real desktop.
 */
#include "speaker_verification/context.h"

#include "platform/desktop/desktop.h"
#include "speaker_verification/voiceprint.h"

namespace speaker_verification {

Result<db::user_db::connection::OpenDb> Context::open() const {
  return db::user_db::connection::prepare_and_open(*host);
}

void Context::send(std::string_view event, std::string payload) const {
  // A Context without an emitter drops the event.
  if (emit) emit(event, std::move(payload));
}

std::int64_t Context::now() const { return now_ms(*clock); }

Context desktop_context(const std::shared_ptr<platform::desktop::Desktop>& desktop) {
  Context context;
  context.host = db::user_db::host::process_host();
  // The weak pointer lets a queued job outlive the desktop without keeping it alive; later events
  // are dropped.
  context.emit = [weak = std::weak_ptr(desktop)](std::string_view event, std::string payload) {
    if (auto alive = weak.lock()) (void)alive->emit(event, std::move(payload));
  };
  return context;
}

}  // namespace speaker_verification
