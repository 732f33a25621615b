#include "calendar/calendar.h"

#include <fmt/format.h>

#include <ctime>
#include <mutex>
#include <utility>

#include "auth/session/google_token.h"
#include "core/env.h"
#include "core/http_request.h"
#include "core/url.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "net_error/net_error.h"
#include "speaker/microphone/types.h"

namespace calendar {
namespace {

namespace hc = core::http_client;

constexpr std::string_view events_path = "/calendar/v3/calendars/primary/events";
constexpr std::chrono::seconds listing_window{60LL * 24 * 3600};

std::mutex environment_mutex;
Environment current_environment;  // guarded by environment_mutex

Environment snapshot() {
  std::lock_guard lock(environment_mutex);
  return current_environment;
}

std::string api_base(const Environment& env) {
  if (!env.api_base.empty()) return env.api_base;
  if (speaker::microphone::types::dev_build()) {
    std::optional<std::string> dev = core::env::system_env().get(dev_api_variable);
    while (dev && !dev->empty() && dev->back() == '/') dev->pop_back();
    if (dev && !dev->empty()) return *dev;
  }
  return std::string(google_api_base);
}

boost::asio::awaitable<Result<std::string>> google_token(const Environment& env) {
  Result<std::string> token = error(std::string());
  if (env.access_token) {
    token = co_await env.access_token();
  } else {
    token = co_await auth::session::google_token::get_valid_access_token();
  }
  if (!token.has_value()) co_return error("Not signed in or token failed: " + token.error());
  co_return token;
}

std::string refused(int status, std::string_view body) {
  return "Calendar API error (" + hc::status_text(status) + "): " + std::string(body);
}

// Sends one request to Google and reads the reply; the failure texts and log
// lines of `operation` when no reply or no body arrived.
boost::asio::awaitable<Result<hc::Reply>> send(const Environment& env, std::string_view operation,
                                               hc::Request request) {
  Result<std::shared_ptr<hc::Client>> client = hc::shared_client();
  if (!client.has_value()) co_return error(std::move(client).error());
  request.timeout = env.request_limit;
  hc::Outcome<hc::Reply> reply = co_await hc::exchange(**client, std::move(request));
  if (!reply.has_value()) {
    logging::write("[calendar] {} send failed: {}", operation, reply.error().describe());
    co_return error(net_error::friendly_reqwest_error(reply.error()));
  }
  co_return std::move(*reply);
}

// A read body failure, after a status that needs the body.
std::optional<std::string> body_failure(std::string_view operation, const hc::Reply& reply) {
  if (!reply.body_error) return std::nullopt;
  logging::write("[calendar] {} read body failed: {}", operation, reply.body_error->describe());
  return net_error::friendly_reqwest_error(*reply.body_error);
}

// The whole body of an accepted answer: send(), then the body's failure, then
// a refused status with the body as received.
boost::asio::awaitable<Result<std::string>> accepted_body(const Environment& env,
                                                          std::string_view operation,
                                                          hc::Request request) {
  Result<hc::Reply> reply = co_await send(env, operation, std::move(request));
  if (!reply.has_value()) co_return error(std::move(reply).error());
  if (std::optional<std::string> failed = body_failure(operation, *reply)) {
    co_return error(std::move(*failed));
  }
  if (!hc::is_success(reply->status)) co_return error(refused(reply->status, reply->body));
  co_return std::move(reply->body);
}

}  // namespace

void set_environment(Environment environment) {
  std::lock_guard lock(environment_mutex);
  current_environment = std::move(environment);
}

std::optional<CalendarEvent> from_api_event(const ApiEvent& event) {
  if (!event.start || !event.end) return std::nullopt;
  CalendarEvent out;
  if (event.start->date_time && event.end->date_time) {
    out.start = *event.start->date_time;
    out.end = *event.end->date_time;
  } else if (event.start->date && event.end->date) {
    out.start = *event.start->date;
    out.end = *event.end->date;
    out.is_all_day = true;
  } else {
    return std::nullopt;
  }
  out.id = event.id.value_or("");
  out.title = event.summary.value_or("(No title)");
  out.description = event.description;
  out.location = event.location;
  if (event.organizer) {
    out.organizer =
        event.organizer->display_name ? event.organizer->display_name : event.organizer->email;
  }
  if (event.conference_data && event.conference_data->entry_points) {
    for (const EntryPoint& point : *event.conference_data->entry_points) {
      if (point.entry_point_type == "video" && point.uri) {
        out.meet_link = point.uri;
        break;
      }
    }
  }
  if (event.attendees) {
    for (const ApiAttendee& a : *event.attendees) {
      if (!a.email) continue;
      out.attendees.push_back({*a.email, a.display_name, a.response_status});
    }
  }
  return out;
}

std::string rfc3339(core::clock::WallTime time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto nanos = duration_cast<nanoseconds>(time - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", utc.tm_year + 1900,
                                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  if (nanos != 0) {
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  return out + "+00:00";
}

boost::asio::awaitable<Result<std::vector<CalendarEvent>>> get_calendar_events() {
  constexpr std::string_view operation = "get_calendar_events";
  const Environment env = snapshot();
  Result<std::string> token = co_await google_token(env);
  if (!token.has_value()) co_return error(std::move(token).error());
  const core::clock::WallTime now =
      (env.clock != nullptr ? *env.clock : core::clock::system_clock()).wall_now();
  const std::string url = api_base(env) + std::string(events_path) +
                          "?timeMin=" + core::url::encode_component(rfc3339(now)) +
                          "&timeMax=" + core::url::encode_component(rfc3339(now + listing_window)) +
                          "&singleEvents=true&orderBy=startTime";
  hc::Request request;
  request.url = url;
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  Result<std::string> body = co_await accepted_body(env, operation, std::move(request));
  if (!body.has_value()) co_return error(std::move(body).error());
  Result<EventsResponse> events = core::json::read_text<EventsResponse>(*body);
  if (!events.has_value()) co_return error(std::move(events).error());
  std::vector<CalendarEvent> out;
  for (const ApiEvent& event : events->items.value_or(std::vector<ApiEvent>{})) {
    if (std::optional<CalendarEvent> converted = from_api_event(event)) {
      out.push_back(std::move(*converted));
    }
  }
  co_return out;
}

boost::asio::awaitable<Result<CreateEventResponse>> create_calendar_event(
    CreateEventRequest event_data) {
  constexpr std::string_view operation = "create_calendar_event";
  const Environment env = snapshot();
  Result<std::string> token = co_await google_token(env);
  if (!token.has_value()) co_return error(std::move(token).error());
  hc::Request request;
  request.method = "POST";
  request.url = api_base(env) + std::string(events_path) + "?conferenceDataVersion=1";
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = core::json::write(event_data);
  Result<std::string> body = co_await accepted_body(env, operation, std::move(request));
  if (!body.has_value()) co_return error(std::move(body).error());
  Result<CreateEventResponse> created = core::json::read_text<CreateEventResponse>(*body);
  if (!created.has_value()) co_return error("Failed to parse response: " + created.error());
  co_return std::move(*created);
}

boost::asio::awaitable<Status> delete_calendar_event(std::string event_id) {
  constexpr std::string_view operation = "delete_calendar_event";
  const std::string id(core::utf8::trim_white_space(event_id));
  if (id.empty()) co_return error("Event ID is required");
  const Environment env = snapshot();
  Result<std::string> token = co_await google_token(env);
  if (!token.has_value()) co_return error(std::move(token).error());
  hc::Request request;
  request.method = "DELETE";
  request.url = api_base(env) + std::string(events_path) + "/" + core::url::encode_component(id);
  request.headers.emplace_back("Authorization", "Bearer " + *token);
  Result<hc::Reply> reply = co_await send(env, operation, std::move(request));
  if (!reply.has_value()) co_return error(std::move(reply).error());
  const int status = reply->status;
  if (hc::is_success(status) || status == 404 || status == 410) co_return Status{};
  co_return error(refused(status, reply->body_error ? std::string() : reply->body));
}

}  // namespace calendar
