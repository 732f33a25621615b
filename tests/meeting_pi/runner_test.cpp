// The worker script itself, driven through the host's commands against the
// devserver stand-in: sync, a prompt that runs a tool step and then streams its
// answer, a prompt aborted mid-stream, the end of the context, and the path
// rules of the worker's tools.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/json.h"
#include "devserver/meeting_pi_stream.h"
#include "meeting_pi/protocol.h"
#include "runner_world.h"
#include "support/files.h"

namespace {

using nlohmann::json;
using runner_world::World;

constexpr std::string_view step_path = "/api/ai/agent/step";

// Parses the bodies of the steps the server has received since it started, in order. Those of
// earlier prompts are included, so tests that send several prompts compare with an earlier count
// or take the last body.
std::vector<json> step_bodies(const World& world) {
  std::vector<json> bodies;
  for (const auto& request : world.server->requests_for(step_path)) {
    bodies.push_back(json::parse(request.body));
  }
  return bodies;
}

// The content of the tool message of a step body, or "".
std::string tool_result(const json& body) {
  // Takes the first tool message in the list. A body without one gives an empty text, in which a
  // search for any non-empty text fails.
  for (const auto& message : body["messages"]) {
    if (message.value("role", "") == "tool") return message.value("content", "");
  }
  return {};
}

TEST(meeting_pi_runner, sync_answers_three_keys_from_the_journal) {
  World world;
  // 14 characters for the heading line and 20 for Dana's, line ends included, make the 34 expected
  // below.
  world.set_journal("## Transcript\nDana: budget is 40k\n");
  // The offset 5000 lies far beyond the 34 characters of the journal.
  auto reply = world.sync(5000, false);
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // A new session reads from the start whatever the caller asked.
  EXPECT_EQ(core::json::write(*reply), R"({"nextOffset":34,"revision":"34","contextChars":34})");
  world.set_journal("## Transcript\nDana: budget is 40k\nLee: agreed\n");
  // Goes on from the offset that the first sync returned. Lee's line adds 12 characters, and 34 +
  // 12 = 46.
  auto more = world.sync(34, false);
  ASSERT_TRUE(more.has_value()) << more.error();
  EXPECT_EQ(more->next_offset, 46u);
  EXPECT_EQ(more->context_chars, 46u);
}

TEST(meeting_pi_runner, prompt_runs_a_tool_step_then_streams_the_answer) {
  World world;
  world.set_journal("Dana: the budget is 40k\n");
  ASSERT_TRUE(world.sync().has_value());
  const std::string id = meeting_pi::random_uuid();
  // Nothing was queued, so the devserver answers by itself: first with a call of ls, then with a
  // text that quotes the question.
  auto answer = world.prompt(id, "What is the budget?");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_NE(answer->find("local stand-in"), std::string::npos);
  EXPECT_NE(answer->find("What is the budget?"), std::string::npos);
  // The text reached the window as it streamed, and equals the answer.
  EXPECT_EQ(world.text_of(id), *answer);
  // The ls step ran and finished; usage came as metadata.
  std::vector<std::string> statuses;
  bool metadata = false;
  for (const auto& event : world.events()) {
    // Events of other requests, or without a request id, are passed over.
    if (event.value("requestId", "") != id) continue;
    if (event["type"] == "step" && event["step"]["kind"] == "ls") {
      statuses.push_back(event["step"]["status"]);
    }
    metadata = metadata || event["type"] == "metadata";
  }
  // The exact list also rules out a repeated status or a second ls step.
  EXPECT_EQ(statuses, (std::vector<std::string>{"running", "done"}));
  EXPECT_TRUE(metadata);
  // Two model steps: the second carries the continuation token and the ls
  // result, which lists the workspace without hidden entries or node_modules.
  const std::vector<json> bodies = step_bodies(world);
  // One step asks for the tool and one carries its result back; a third would mean that the loop
  // had gone on after the answer.
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_FALSE(bodies[0].contains("continuation_token"));
  EXPECT_EQ(bodies[1]["continuation_token"], std::string(64, 'c'));
  EXPECT_EQ(bodies[0]["context_kind"], "live_meeting");
  EXPECT_EQ(bodies[0]["user_name"], "Dana");
  // The synced journal travels in the system prompt and not just as a file in the workspace.
  EXPECT_NE(bodies[0]["system"].get<std::string>().find("the budget is 40k"), std::string::npos);
  const std::string listing = tool_result(bodies[1]);
  EXPECT_NE(listing.find("notes.md"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".secret"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("node_modules"), std::string::npos) << listing;
}

TEST(meeting_pi_runner, a_long_journal_fits_the_system_prompt_bound) {
  World world;
  std::string journal;
  // The euro sign takes three bytes in UTF-8 but counts as one character, which sets the two
  // measures apart.
  for (int i = 0; i < 200'000; ++i) journal += "\xE2\x82\xAC";  // 600,000 bytes
  journal += "END";
  world.set_journal(journal);
  auto synced = world.sync();
  ASSERT_TRUE(synced.has_value()) << synced.error();
  // Counts characters: 200,000 signs and the three letters of END. In bytes the journal has
  // 600,003.
  EXPECT_EQ(synced->context_chars, 200'003u);
  auto answer = world.prompt(meeting_pi::random_uuid(), "Summarise");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  const std::string system = step_bodies(world).at(0)["system"];
  // size() counts bytes. The journal alone is longer than this bound, so part of it has to be left
  // out.
  EXPECT_LE(system.size(), 589'824u);
  // The last six bytes are one whole euro sign and END, so the cut spares the newest part of the
  // journal. The literal is split because a hex escape takes in every hex digit that follows, and
  // the E of END is one.
  EXPECT_EQ(system.substr(system.size() - 6),
            "\xE2\x82\xAC"
            "END");
}

TEST(meeting_pi_runner, answer_arrives_through_crlf_and_one_byte_pieces) {
  World world;
  world.set_journal("x\n");
  ASSERT_TRUE(world.sync().has_value());
  // The markers in the prompt text steer the devserver's answer. In one-byte pieces a CR and its
  // LF arrive apart, as do the bytes of each event, so the reader has to put them together again.
  auto answer =
      world.prompt(meeting_pi::random_uuid(), "Short [stand-in:crlf] [stand-in:chunks=1]");
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_NE(answer->find("local stand-in"), std::string::npos);
}

TEST(meeting_pi_runner, web_search_shows_as_a_step_with_its_sources) {
  World world;
  world.set_journal("x\n");
  ASSERT_TRUE(world.sync().has_value());
  const std::string id = meeting_pi::random_uuid();
  ASSERT_TRUE(world.prompt(id, "[stand-in:search] any news?").has_value());
  std::vector<json> searches;
  for (const auto& event : world.events()) {
    // The request id is tested first, and the type before the step, because just a step event is
    // sure to have the inner object.
    if (event.value("requestId", "") == id && event["type"] == "step" &&
        event["step"]["kind"] == "web_search") {
      searches.push_back(event["step"]);
    }
  }
  // One search gives two events of the same kind, its start and its end; the sources are read from
  // the second.
  ASSERT_EQ(searches.size(), 2u);
  EXPECT_EQ(searches[0]["status"], "running");
  EXPECT_EQ(searches[1]["status"], "done");
  EXPECT_EQ(
      searches[1]["sources"],
      json::array({{{"url", "https://example.test/stand-in"}, {"title", "Stand-in result"}}}));
}

TEST(meeting_pi_runner, backend_refusal_reaches_the_prompt) {
  World world;
  world.set_journal("x\n");
  ASSERT_TRUE(world.sync().has_value());
  // The queued refusal answers the first step of the next prompt in place of the devserver's own
  // text.
  world.server->queue("POST", std::string(step_path),
                      devserver::meeting_pi_stream({}, {.status = 401}));
  auto answer = world.prompt(meeting_pi::random_uuid(), "hello");
  ASSERT_FALSE(answer.has_value());
  // The text passes from the relay through the worker and back to the caller unchanged.
  EXPECT_EQ(answer.error(), "Meeting Pi backend rejected the request (401 Unauthorized)");
}

TEST(meeting_pi_runner, tools_stay_inside_the_synced_folders) {
  // One tool call as the model would make it; arguments is the JSON text that the model sends, not
  // a parsed object.
  struct Case {
    std::string tool;
    std::string arguments;
    std::string expect;  // a text the tool result holds
  };
  // Paths that are hidden, lie in node_modules, climb out of the workspace or are absolute give an
  // error text, while the synced journal can be read under the name meeting-context.md.
  const std::vector<Case> cases = {
      {"read", R"({"path":"notes.md"})", "Budget: 40k"},
      {"read", R"({"path":".secret"})", "Error:"},
      {"read", R"({"path":"node_modules/x.js"})", "Error:"},
      {"read", R"({"path":"../../etc/passwd"})", "Error:"},
      {"read", R"({"path":"/etc/hostname"})", "Error:"},
      {"read", R"({"path":"meeting-context.md"})", "Lee: ship it"},
      {"grep", R"({"pattern":"owner","ignoreCase":true,"path":"."})", "notes.md:2: Owner: Dana"},
      {"grep", R"({"pattern":"module","path":"."})", "No matches."},
      {"codemode", R"({"code":"return 1"})", "Error: codemode is not available"},
      // Documents go to the host for conversion (refused by the default links).
      {"read", R"({"path":"report.pdf"})", "Error: Meeting Pi documents are unavailable"},
  };
  // One session serves the whole table, so a refused call must not spoil the ones after it.
  World world;
  world.set_journal("Lee: ship it\n");
  ASSERT_TRUE(world.sync().has_value());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.arguments);
    // Needed because the server also keeps the steps of the earlier cases.
    const std::size_t before = step_bodies(world).size();
    // Makes the model call the tool under test. The token has to be there, or the step that brings
    // the result back would be refused.
    world.server->queue(
        "POST", std::string(step_path),
        devserver::meeting_pi_stream(
            {{{"type", "tool_call"}, {"id", "t1"}, {"name", c.tool}, {"arguments", c.arguments}},
             {{"type", "done"},
              {"finish_reason", "tool_calls"},
              {"continuation_token", std::string(64, 'd')}}}));
    auto answer = world.prompt(meeting_pi::random_uuid(), "check the tool");
    // A refused tool call does not fail the prompt: the error goes to the model as the tool's
    // result, and the model still gives an answer.
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::vector<json> bodies = step_bodies(world);
    // Two steps per case: the queued one that calls the tool and the one after it, whose body
    // holds the result.
    ASSERT_EQ(bodies.size(), before + 2);
    EXPECT_NE(tool_result(bodies.back()).find(c.expect), std::string::npos)
        << tool_result(bodies.back());
  }
}

TEST(meeting_pi_runner, only_the_formats_the_host_converts_go_to_the_host) {
  World world;
  // What the host converts is asked of it (refused by the default links); the
  // rest is read as text, so these text stand-ins come back as they are.
  const std::vector<std::pair<std::string, bool>> files = {
      {"report.pdf", true}, {"brief.docx", true}, {"deck.pptx", true},  {"sheet.xlsx", true},
      {"macro.xlsm", true}, {"scan.png", true},   {"photo.jpeg", true}, {"old.doc", false},
      {"notes.odt", false}, {"memo.rtf", false},  {"book.epub", false}, {"old.xls", false},
      {"sheet.ods", false},
  };
  for (const auto& [name, converted] : files) {
    // The workspace comes with its own report.pdf, which is left as it is; the other files are
    // written before the sync.
    if (name != "report.pdf") test_support::write_file(world.workspace / name, "text of " + name);
  }
  world.set_journal("Lee: ship it\n");
  ASSERT_TRUE(world.sync().has_value());
  for (const auto& [name, converted] : files) {
    SCOPED_TRACE(name);
    world.server->queue(
        "POST", std::string(step_path),
        devserver::meeting_pi_stream({{{"type", "tool_call"},
                                       {"id", "t1"},
                                       {"name", "read"},
                                       {"arguments", json{{"path", name}}.dump()}},
                                      {{"type", "done"},
                                       {"finish_reason", "tool_calls"},
                                       {"continuation_token", std::string(64, 'd')}}}));
    // The prompt succeeds in both kinds of case. The difference shows just in the tool result of
    // the last step.
    ASSERT_TRUE(world.prompt(meeting_pi::random_uuid(), "read it").has_value());
    const std::string result = tool_result(step_bodies(world).back());
    if (converted) {
      EXPECT_NE(result.find("Error: Meeting Pi documents are unavailable"), std::string::npos)
          << result;
    } else {
      // The text holds the file's own name, so a result from another file would not match.
      EXPECT_NE(result.find("text of " + name), std::string::npos) << result;
    }
  }
}

TEST(meeting_pi_runner, codemode_only_when_the_host_enables_it) {
  for (const bool enabled : {false, true}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    // The switch is given when the world is built, so each setting needs its own world and worker.
    World world(enabled);
    world.set_journal("x\n");
    ASSERT_TRUE(world.sync().has_value());
    // The script lists the workspace and counts the lines of the listing, so three names give
    // "entries:3". The doubled backslash is for the JSON text; the script itself sees a plain \n.
    world.server->queue(
        "POST", std::string(step_path),
        devserver::meeting_pi_stream(
            {{{"type", "tool_call"},
              {"id", "t1"},
              {"name", "codemode"},
              {"arguments",
               R"({"code":"const a = await ls({}); return 'entries:' + a.split('\\n').length"})"}},
             {{"type", "done"},
              {"finish_reason", "tool_calls"},
              {"continuation_token", std::string(64, 'd')}}}));
    auto answer = world.prompt(meeting_pi::random_uuid(), "run code");
    ASSERT_TRUE(answer.has_value()) << answer.error();
    const std::vector<json> bodies = step_bodies(world);
    ASSERT_EQ(bodies.size(), 2u);
    std::vector<std::string> offered;
    for (const auto& tool : bodies[0]["tools"]) offered.push_back(tool["function"]["name"]);
    // When disabled, the tool is missing from the list the model is offered. The queued answer
    // calls it all the same, and the last check shows that such a call is refused too.
    EXPECT_EQ(std::ranges::count(offered, "codemode"), enabled ? 1 : 0);
    // meeting-context.md, notes.md and report.pdf: hidden entries and node_modules
    // are left out.
    EXPECT_EQ(tool_result(bodies[1]), enabled ? "entries:3" : "Error: codemode is not available");
  }
}

TEST(meeting_pi_runner, abort_mid_stream_then_prompt_again_then_end) {
  World world;
  world.set_journal("x\n");
  ASSERT_TRUE(world.sync().has_value());
  const std::string id = meeting_pi::random_uuid();
  // Started without waiting for the end, because the stalled answer is not going to finish by
  // itself.
  auto running = world.start_prompt(id, "Tell me slowly [stand-in:stall]");
  // Waits for the first piece of text, so that the abort meets a stream that is already running.
  ASSERT_TRUE(world.wait_for_event([&](const json& event) {
    return event.value("requestId", "") == id && event.value("type", "") == "text_delta";
  }));
  ASSERT_TRUE(world.abort().has_value());
  // The aborted prompt is not left hanging: it ends with an error of its own.
  auto aborted = running.wait();
  ASSERT_FALSE(aborted.has_value());
  EXPECT_EQ(aborted.error(), "Meeting Pi prompt was aborted");
  // The worker stays: the next prompt is answered by the same session.
  EXPECT_EQ(world.state->size(), 1u);
  auto again = world.prompt(meeting_pi::random_uuid(), "And now?");
  ASSERT_TRUE(again.has_value()) << again.error();
  // The end stops the worker and refuses the context from then on.
  ASSERT_TRUE(world.end().has_value());
  EXPECT_EQ(world.state->size(), 0u);
  // A new prompt does not open a new session here, unlike after a worker has merely stopped,
  // because the context itself has ended.
  auto after = world.prompt(meeting_pi::random_uuid(), "Still there?");
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "Meeting Pi context has ended");
}

// A relay that was cancelled ends on its own task, which may come after the worker has
// acknowledged the abort. The abort answers only once the model slot is free again, so a
// prompt right after it is relayed.
TEST(meeting_pi_runner, a_prompt_right_after_an_abort_finds_the_model_slot_free) {
  World world;
  world.set_journal("x\n");
  ASSERT_TRUE(world.sync().has_value());
  // The test needs the session itself to hold its model slot, so it takes the one that the sync
  // opened.
  auto found =
      world.state->existing_context(std::string(64, 'b'), world.meeting_id, world.journal_id);
  ASSERT_TRUE(found.has_value() && *found != nullptr);
  const std::shared_ptr<meeting_pi::MeetingPiSession> session = *found;
  // A cancelled relay still winding down.
  (void)session->start_model("late-relay");
  // Holds the slot for another 500 ms. The thread has its own shared pointer, so the session lives
  // at least as long as the thread needs it.
  std::thread late([session] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    session->finish_model("late-relay");
  });
  const Status aborted = world.abort();
  // Has to be read before the join. After it the slot is free in any case, and the check would
  // pass even if the abort had not waited.
  const bool slot_taken = session->model_relays_running();
  // The join comes before the first ASSERT: a failed one returns from the test, and destroying a
  // thread that was not joined ends the whole program.
  late.join();
  ASSERT_TRUE(aborted.has_value()) << aborted.error();
  EXPECT_FALSE(slot_taken);
  // With the slot free, the model step of this prompt is admitted and not refused as a second one.
  auto again = world.prompt(meeting_pi::random_uuid(), "And now?");
  ASSERT_TRUE(again.has_value()) << again.error();
}

}  // namespace
