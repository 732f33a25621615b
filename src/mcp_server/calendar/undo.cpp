/*
 * Turns a press of the notice's button into at most one deletion, with a oneshot signal joining
 * the two sides. The listener reaches the sending end through a shared Slot, while the coroutine
 * owns the receiving end and takes the offer by value, since offer_undo() returns long before the
 * wait ends. The setup order is listener, notice, task; the task then waits, unlistens, deletes
 * and reports a single outcome.
 */
#include "mcp_server/calendar/undo.h"

#include <fmt/format.h>

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include "calendar/calendar.h"
#include "core/async_deadline.h"
#include "core/async_oneshot.h"
#include "core/blocking_pool.h"
#include "core/runtime.h"
#include "logging/logging.h"
#include "mcp_server/calendar/record.h"
#include "mcp_server/notice/notice.h"
#include "platform/desktop/desktop.h"

namespace mcp_server::calendar {

namespace {

using Signal = std::monostate;

// The listener's end of the signal: taken out at the first press.
struct Slot {
  std::mutex mutex;
  std::optional<core::async::OneshotSender<Signal>> sender;  // guarded by mutex
};

struct Offer {
  tools::App app;
  std::string event_id;
  std::optional<platform::desktop::ListenerId> listener;
  UndoOptions options;
};

void finish(const Offer& offer, UndoOutcome outcome) {
  if (offer.options.done) offer.options.done(outcome);
}

boost::asio::awaitable<void> wait_for_undo(Offer offer,
                                           core::async::OneshotReceiver<Signal> receiver) {
  auto pressed = co_await core::async::with_deadline(receiver.receive(), offer.options.window);
  if (offer.listener && offer.app.desktop) offer.app.desktop->unlisten(*offer.listener);
  // The outer value is missing when the window ran out, the inner one when the sender was dropped
  // unused, as happens without a desktop once offer_undo() releases its slot.
  if (!pressed.has_value() || !pressed->has_value()) {
    finish(offer, UndoOutcome::expired);
    co_return;
  }
  // The record is forgotten only after this succeeds; on failure it stays.
  const Status deleted = co_await ::calendar::delete_calendar_event(offer.event_id);
  if (!deleted) {
    logging::write("[MCP] calendar undo: {}", "failed");
    finish(offer, UndoOutcome::failed);
    co_return;
  }
  // The record's removal is waited for; whether it worked does not matter here.
  auto forget = [&offer] { return forget_event(offer.app, offer.event_id); };
  // The lambda refers to offer in this coroutine's frame, so the call must be awaited here and not
  // detached.
  auto forgotten = co_await core::async::run_blocking(std::move(forget));
  static_cast<void>(forgotten);
  logging::write("[MCP] calendar undo: {}", "deleted");
  finish(offer, UndoOutcome::deleted);
}

}  // namespace

std::string undo_event_name(std::string_view event_id) {
  std::string name = "mcp:calendar-undo:";
  // For example, "a_b-1" gives "mcp:calendar-undo:ab1".
  for (const char c : event_id) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  }
  return name;
}

void offer_undo(const tools::App& app, const auth::AuthedClient& client, std::string event_id,
                std::string title, std::string starts, UndoOptions options) {
  // Built before event_id is moved into the offer; listener and notice must use the same name.
  const std::string name = undo_event_name(event_id);
  auto [sender, receiver] = core::async::make_oneshot<Signal>();
  auto slot = std::make_shared<Slot>();
  slot->sender.emplace(std::move(sender));

  Offer offer{app, std::move(event_id), std::nullopt, std::move(options)};
  if (app.desktop) {
    offer.listener = app.desktop->listen(name, [slot](const platform::desktop::Event&) {
      std::optional<core::async::OneshotSender<Signal>> taken;
      {
        std::lock_guard lock(slot->mutex);
        // The swap leaves the slot empty, so a second press finds nothing to send. Sending waits
        // until the lock is released.
        taken.swap(slot->sender);
      }
      if (taken) taken->send(Signal{});
    });
  }

  const std::chrono::steady_clock::duration lifetime = offer.options.window;
  notice::show(app, tools::notice_title(client),
               fmt::format("Added \"{}\" to your calendar ({}).", title, starts),
               notice::NoticeAction{"Undo", name, lifetime});

  core::async::runtime().spawn(wait_for_undo(std::move(offer), std::move(receiver)));
}

}  // namespace mcp_server::calendar
