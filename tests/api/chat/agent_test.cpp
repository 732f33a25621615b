// Agent steps, their cancellation and context compaction through the
// application's router against the devserver stand-in, and the registries'
// rules with a manual clock.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "api/client/context.h"
#include "chat_world.h"
#include "core/json.h"

namespace {

using api::client::context::AgentStepRegistry;
using chat_test::eventually;
using chat_test::World;
using namespace std::chrono_literals;

// Exercises the agent step registry on its own, then the step, cancel and compaction commands
// through a World, whose call answers one string beginning with "json " or "reject ". The tests
// queue a scripted reply before the call that is to receive it, then read the requests the server
// recorded. A registration is pending for as long as its object lives, and a cancel that finds no
// pending step is kept for the next step of the same user and id. The router tests reuse one id,
// so each of them has to leave no unused cancel for it behind.
constexpr std::string_view step_path = "/api/ai/agent/step";
constexpr std::string_view compact_path = "/api/ai/context/compact";
constexpr std::string_view uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";

// Doubled braces are fmt's escape for a single one. `extra` is spliced in right after the id's
// closing quote, so it has to begin with a comma: step("x", R"(,"maxTokens":1)") ends in
// "requestId":"x","maxTokens":1}.
std::string step(std::string_view id, std::string_view extra = "") {
  return fmt::format(R"({{"messages":[{{"role":"user","content":"hi"}}],"requestId":"{}"{}}})", id,
                     extra);
}

// Upper case, surrounding braces, a urn:uuid: prefix and 32 bare digits are all brought to the
// lower-case hyphenated form. Refused are 31 digits, an underscore in place of a hyphen, an
// unclosed brace, a non-hex letter and the empty text.
TEST(agent_request_id, normalization) {
  struct Case {
    std::string id;
    std::string normalized;  // empty: refused
  };
  const Case cases[] = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"6ba7b8109dad11d180b400c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
      {"6ba7b8109dad11d180b400c04fd430c", ""},
      {"6ba7b810-9dad-11d1-80b4_00c04fd430c8", ""},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8", ""},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const auto got = api::client::context::validate_agent_request_id(c.id);
    if (c.normalized.empty()) {
      EXPECT_EQ(got.error(), "agent request id is invalid");
    } else {
      EXPECT_EQ(got.value(), c.normalized);
    }
  }
}

// An absent deadline becomes 30 s, while a given one is held between 250 ms and 120 s. A given 0
// is not treated as absent: it becomes 250.
TEST(agent_deadline, clamp) {
  using api::client::context::effective_deadline_ms;
  EXPECT_EQ(effective_deadline_ms(std::nullopt), 30'000u);
  for (auto [given, used] : {std::pair<std::uint64_t, std::uint64_t>{0, 250},
                             {100, 250},
                             {250, 250},
                             {251, 251},
                             {120'000, 120'000},
                             {500'000, 120'000}}) {
    EXPECT_EQ(effective_deadline_ms(given), used) << given;
  }
}

TEST(agent_registry, early_cancels_per_user_expiry_and_eviction) {
  // Declared before the registry that is given it, so it is destroyed after it.
  core::clock::ManualClock clock;
  AgentStepRegistry registry(clock);
  const std::string id(uuid);
  // A cancel before the step, by the same user, is used up by its registration.
  ASSERT_TRUE(registry.cancel_agent_step("{6BA7B810-9DAD-11D1-80B4-00C04FD430C8}", "u1"));
  {
    // The registration lives only to the end of this block, which is what brings pending() back to
    // 0 below.
    auto other = registry.register_agent_step(id, "u2");  // another user's step runs
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(registry.pending(), 1u);
  }
  EXPECT_EQ(registry.pending(), 0u);
  // The cancel was given in braces and capitals, the step in plain lower case: they meet because
  // the registry compares normalized ids.
  EXPECT_EQ(registry.register_agent_step(id, "u1").error(), "agent request cancelled");
  // The refusal above used the cancel up, so the same call now succeeds. Its result is a
  // temporary, so the registration ends with the statement and the id is free again.
  EXPECT_TRUE(registry.register_agent_step(id, "u1").has_value());

  // 120 s later the early cancel is gone.
  ASSERT_TRUE(registry.cancel_agent_step(id, "u1"));
  // Exactly the lifetime, not a moment more: a cancel that is 120 s old already counts as expired.
  clock.advance(120s);
  EXPECT_TRUE(registry.register_agent_step(id, "u1").has_value());

  // 64 held; a 65th drops the one recorded earliest; expired ones go first.
  for (int i = 0; i < 64; ++i) {
    // Padding to 12 digits makes the counter a valid last group of the id. The 1 ms step after
    // each gives every entry its own time, so which one is earliest is never a tie.
    ASSERT_TRUE(registry.cancel_agent_step(fmt::format("00000000-0000-0000-0000-{:012}", i), "u"));
    clock.advance(1ms);
  }
  ASSERT_TRUE(registry.cancel_agent_step("00000000-0000-0000-0000-000000000064", "u"));
  EXPECT_EQ(registry.early_cancels(), 64u);
  // Number 0 was the earliest and had to make room for number 64, so its step runs; number 1 is
  // still held and refuses its step.
  EXPECT_TRUE(registry.register_agent_step("00000000-0000-0000-0000-000000000000", "u"));
  EXPECT_EQ(registry.register_agent_step("00000000-0000-0000-0000-000000000001", "u").error(),
            "agent request cancelled");
  // Number 64, the newest entry, is now 121 s old, so the next cancel clears out all the old ones
  // and only its own entry is counted.
  clock.advance(121s);
  ASSERT_TRUE(registry.cancel_agent_step(id, "u9"));
  EXPECT_EQ(registry.early_cancels(), 1u);
}

TEST(agent_registry, a_pending_step_of_the_same_user_is_signalled_others_are_not) {
  AgentStepRegistry registry;
  const std::string id(uuid);
  auto first = registry.register_agent_step(id, "u1");
  ASSERT_TRUE(first.has_value());
  // True only says that the cancel was accepted: another user's cancel gets the same answer as the
  // owner's, and the signal is what tells them apart.
  EXPECT_TRUE(registry.cancel_agent_step(id, "u2"));
  EXPECT_FALSE(first->cancel_signal.is_cancelled());
  EXPECT_TRUE(registry.cancel_agent_step(id, "u1"));
  EXPECT_TRUE(first->cancel_signal.is_cancelled());
  EXPECT_TRUE(registry.cancel_agent_step(id, "u1"));  // the second finds no sender
  // Cancelling signals the step but does not end its registration, which counts until the object
  // is destroyed.
  EXPECT_EQ(registry.pending(), 1u);
  { auto ended = std::move(*first); }
  // The registration was moved into a local of the block above and ended there; the moved-from
  // object left in `first` no longer counts.
  EXPECT_EQ(registry.pending(), 0u);
  // The 33rd concurrent step is refused.
  std::vector<api::client::context::Registration> held;
  // The registrations are kept in `held` because a dropped one would free its place and the limit
  // would never be reached.
  for (int i = 0; i < 32; ++i) {
    auto r = registry.register_agent_step(fmt::format("00000000-0000-0000-0000-{:012}", i), "u1");
    ASSERT_TRUE(r.has_value());
    held.push_back(std::move(*r));
  }
  EXPECT_EQ(registry.register_agent_step(id, "u1").error(), "agent request unavailable");
}

TEST(agent_registry, racing_registrations_and_cancels_never_lose_a_cancel) {
  // Each round: one thread registers, another cancels; the step is either
  // signalled while pending or refused at registration, never both missed.
  AgentStepRegistry registry;
  for (int round = 0; round < 500; ++round) {
    // A new id each round, so nothing left by one round can decide the next.
    const std::string id = fmt::format("00000000-0000-0000-0000-{:012}", round);
    // Filled in by thread a and read only after both joins. It is destroyed at the end of the
    // round, which also ends the registration, so 500 rounds never meet the limit of 32.
    std::optional<Result<api::client::context::Registration>> registered;
    std::thread a([&] { registered.emplace(registry.register_agent_step(id, "u")); });
    // An ASSERT that fails here leaves only this lambda; the round goes on to the joins.
    std::thread b([&] { ASSERT_TRUE(registry.cancel_agent_step(id, "u")); });
    a.join();
    b.join();
    ASSERT_TRUE(registered.has_value());
    // If the registration came first, the cancel must have found it and signalled it; if the
    // cancel came first, the registration must have been refused. A registered step without a
    // signal would be a lost cancel.
    if ((*registered).has_value()) {
      EXPECT_TRUE((*registered)->cancel_signal.is_cancelled()) << round;
    } else {
      EXPECT_EQ((*registered).error(), "agent request cancelled");
    }
  }
}

TEST(agent_step, through_the_router) {
  World world;
  world.env.store(world.env.signed_in());
  // Given in capitals to show that the backend receives the normalized id, as the body below has
  // it.
  const std::string id = "6BA7B810-9DAD-11D1-80B4-00C04FD430C8";
  const std::string answer = world.call("agent_step", step(id, R"(,"tools":[],"deadlineMs":0)"));
  EXPECT_TRUE(answer.starts_with(
      R"(json {"content":[{"text":"This step was answered by the local stand-in)"))
      << answer;
  auto sent = world.env.server().requests_for(step_path);
  ASSERT_EQ(sent.size(), 1u);
  // Keys come in alphabetical order. The deadline of 0 is sent as 250, a reasoning effort that was
  // not given is sent as "none", and an empty tools list is kept.
  EXPECT_EQ(sent[0].body,
            R"({"deadline_ms":250,"messages":[{"content":"hi","role":"user"}],)"
            R"("reasoning_effort":"none","request_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8",)"
            R"("tools":[]})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + *world.env.stored()->backend_access_token);

  struct Case {
    std::string payload;
    devserver::Scripted reply;
    std::string answer;
    std::string body;  // empty: not checked
  };
  // In the first row a null tools is left out of the body, while empty texts and a maxTokens of 0
  // are sent as given, and 500000 is cut to 120000. The two rows with refused arguments stand
  // last, so that the reply queued for them and not used cannot answer a later row.
  const Case cases[] = {
      {step(
           uuid,
           R"(,"system":"","maxTokens":0,"reasoningEffort":"","sessionScope":"s","tools":null,"deadlineMs":500000)"),
       {.body = "null"},
       "json null",
       R"({"deadline_ms":120000,"max_tokens":0,"messages":[{"content":"hi","role":"user"}],)"
       R"("reasoning_effort":"","request_id":"6ba7b810-9dad-11d1-80b4-00c04fd430c8",)"
       R"("session_scope":"s","system":""})"},
      {step(uuid), {.status = 401}, "reject agent_step backend error 401 Unauthorized: ", ""},
      {step(uuid),
       {.status = 502, .body = "upstream"},
       "reject agent_step backend error 502 Bad Gateway: upstream",
       ""},
      {step(uuid),
       {.headers = {{"Content-Type", "text/html"}}, .body = "<html>"},
       "reject agent_step parse error: error decoding response body for url (" +
           world.env.server().base_url() + "/api/ai/agent/step): ",
       ""},
      {step("nope"), {}, "reject agent request id is invalid", ""},
      {step(uuid, R"(,"maxTokens":-1)"),
       {},
       "reject invalid args `maxTokens` for command `agent_step`: invalid value: integer `-1`, "
       "expected u32",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload);
    // The server keeps the requests of earlier rows too, so a row is checked by the increase and
    // by the last entry.
    const std::size_t before = world.env.server().requests_for(step_path).size();
    world.env.server().queue("POST", std::string(step_path), c.reply);
    const std::string got = world.call("agent_step", c.payload);
    // The parse error goes on with the decoder's own words, so only its beginning is compared. The
    // 401 answer also ends in ": ", because its body is empty, and has to match in full; hence the
    // second condition.
    if (c.answer.ends_with(": ") && c.answer.find("parse error") != std::string::npos) {
      EXPECT_TRUE(got.starts_with(c.answer)) << got;
    } else {
      EXPECT_EQ(got, c.answer);
    }
    if (!c.body.empty()) {
      sent = world.env.server().requests_for(step_path);
      ASSERT_EQ(sent.size(), before + 1);
      EXPECT_EQ(sent.back().body, c.body);
    }
  }
}

TEST(agent_step, the_deadline_abandons_the_request) {
  World world;
  world.env.store(world.env.signed_in());
  // The reply would take 30 s and the deadline is 300 ms, above the 250 ms minimum and so used as
  // given. Running out of time is reported as a network error, not as a cancel.
  world.env.server().queue("POST", std::string(step_path), {.delay = 30s});
  const std::string got = world.call("agent_step", step(uuid, R"(,"deadlineMs":300)"));
  EXPECT_TRUE(got.starts_with("reject Network error: error sending request for url (" +
                              world.env.server().base_url() + "/api/ai/agent/step)"))
      << got;
}

TEST(agent_step_cancel, before_during_and_after) {
  World world;
  // Cancels are kept per user, so the command is refused while nobody is signed in, even with a
  // valid id.
  EXPECT_EQ(world.call("cancel_agent_step", fmt::format(R"({{"requestId":"{}"}})", uuid)),
            "reject Unauthorized");
  world.env.store(world.env.signed_in());
  EXPECT_EQ(world.call("cancel_agent_step", R"({"requestId":"x"})"),
            "reject agent request id is invalid");
  const std::string cancel = fmt::format(R"({{"requestId":"{}"}})", uuid);

  // Before: the step fails without a request; once used up, the next runs.
  EXPECT_EQ(world.call("cancel_agent_step", cancel), "json null");
  EXPECT_EQ(world.call("agent_step", step(uuid)), "reject agent request cancelled");
  EXPECT_TRUE(world.env.server().requests_for(step_path).empty());
  EXPECT_TRUE(world.call("agent_step", step(uuid)).starts_with("json {"));

  // During: waiting for the reply head; a second step with the id is refused.
  world.env.server().queue("POST", std::string(step_path), {.delay = 60s});
  auto running = world.start("agent_step", step(uuid));
  // One request came from the step just before and the second from the running one, so from here
  // on the cancel meets a step whose request is already out.
  ASSERT_TRUE(eventually([&] { return world.env.server().requests_for(step_path).size() == 2; }));
  EXPECT_EQ(world.call("agent_step", step(uuid)), "reject agent request unavailable");
  EXPECT_EQ(world.call("cancel_agent_step", cancel), "json null");
  EXPECT_EQ(world.call("cancel_agent_step", cancel), "json null");
  // Comes long before the 60 s delay is over: the cancel ends the wait for the reply.
  EXPECT_EQ(running->wait(), "reject agent request cancelled");

  // After: remembered as an early cancel for the next step with the id.
  ASSERT_TRUE(eventually([] { return api::client::context::agent_steps().pending() == 0; }));
  // The wait above matters: while the old step is still registered, this cancel would go to it and
  // leave nothing for the next one.
  EXPECT_EQ(world.call("cancel_agent_step", cancel), "json null");
  // Also uses the cancel up, so the registry behind agent_steps() keeps none for this id.
  EXPECT_EQ(world.call("agent_step", step(uuid)), "reject agent request cancelled");
}

TEST(compact_context, through_the_router) {
  World world;
  struct Case {
    std::string payload;
    std::string answer;
  };
  // No item left: the summary comes back unchanged, without a request, signed in or not.
  const Case short_cut[] = {
      {R"({"kind":" chat\n","existingSummary":"  so far  ","items":[""," \t"]})",
       R"(json "  so far  ")"},
      {R"({"kind":"transcript","items":[]})", R"(json "")"},
      {R"({"kind":"Chat","items":["x"]})", "reject Invalid compact context kind"},
      {R"({"kind":"Chat","items":[]})", "reject Invalid compact context kind"},
      {R"({"kind":"chat","items":["x"]})", "reject Not logged in"},
  };
  // Nobody is signed in yet, and the rows fix the order of the checks: the kind first (refused
  // even with no items), then whether an item is left, then the sign-in. The kind is trimmed but
  // its case counts, and a missing summary comes back as an empty text.
  for (const Case& c : short_cut) {
    SCOPED_TRACE(c.payload);
    EXPECT_EQ(world.call("compact_live_meeting_context", c.payload), c.answer);
  }
  EXPECT_TRUE(world.env.server().requests_for(compact_path).empty());

  world.env.store(world.env.signed_in());
  // Items are trimmed and blank ones dropped, so three items given are two items sent.
  EXPECT_EQ(world.call("compact_live_meeting_context",
                       R"({"kind":" chat ","existingSummary":"","items":[" a ","","b"]})"),
            R"(json "(Summary by the local stand-in, 2 new items)\n- a\n- b")");
  const auto sent = world.env.server().requests_for(compact_path);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"kind":"chat","existing_summary":"","items":["a","b"]})");

  struct Reply {
    devserver::Scripted reply;
    std::string answer;
  };
  // The summary is trimmed; a blank one, one that is not a text and a missing one all give the
  // same error.
  const Reply replies[] = {
      {{.body = R"({"summary":"  new \n"})"}, R"(json "new")"},
      {{.body = R"({"summary":"   "})"}, "reject Empty compact summary response"},
      {{.body = R"({"summary":7})"}, "reject Empty compact summary response"},
      {{.body = R"({})"}, "reject Empty compact summary response"},
      {{.status = 500, .body = "down"},
       "reject Context compact failed (500 Internal Server Error): down"},
  };
  for (const Reply& r : replies) {
    SCOPED_TRACE(r.answer);
    world.env.server().queue("POST", std::string(compact_path), r.reply);
    EXPECT_EQ(world.call("compact_live_meeting_context", R"({"kind":"chat","items":["x"]})"),
              r.answer);
  }
  // Kept out of the table because the error ends with the decoder's own detail, so only its
  // beginning can be compared.
  world.env.server().queue("POST", std::string(compact_path), {.body = "<html>"});
  EXPECT_TRUE(world.call("compact_live_meeting_context", R"({"kind":"chat","items":["x"]})")
                  .starts_with("reject Failed to parse compact response: error decoding"));
  const auto last = world.env.server().requests_for(compact_path);
  // A summary that was not given is sent as null, unlike the empty one above, which is sent as an
  // empty text.
  EXPECT_EQ(last.back().body, R"({"kind":"chat","existing_summary":null,"items":["x"]})");
}

}  // namespace
