/*
 * Turns voice audio and speaker ids into database changes and replies for the interface. A body
 * that needs a voiceprint first makes sure the model is loaded, then extracts an embedding, and
 * only then reads or writes speakers, so unusable audio fails before the database is touched.
 * Buffered verification and enrolment from the buffer work on one shared rolling buffer: the first
 * has to complete a window before the second can enrol from it. The awaitable functions pack their
 * arguments into a closure that owns them, hand it to the blocking pool and return the body's
 * Result. BV_TRY and BV_ASSIGN_OR_RETURN leave the enclosing function or lambda at the first
 * failure.
 */
#include "speaker_verification/commands.h"

#include <fmt/format.h>

#include <variant>

#include "core/blocking_pool.h"
#include "core/encoding.h"
#include "core/utf8.h"
#include "logging/logging.h"
#include "platform/sqlite/sqlite.h"
#include "speaker_verification/clip_file.h"
#include "speaker_verification/cluster_voiceprints.h"
#include "speaker_verification/enrollment.h"
#include "speaker_verification/matcher.h"
#include "speaker_verification/matching.h"
#include "speaker_verification/persistence.h"

namespace speaker_verification::commands {
namespace {

using platform::sqlite::Connection;
using platform::sqlite::Statement;

// Adds one common prefix to the engine's error, so the commands that take base64 audio report a
// failed extraction in the same words as the paths that extract from samples.
Result<std::vector<float>> extract(const Engines& engines, std::string_view audio_base64) {
  auto embedding = engines.embedding->extract_from_base64(audio_base64);
  if (!embedding.has_value()) {
    return error(fmt::format("Failed to extract embedding: {}", embedding.error()));
  }
  return std::move(*embedding);
}

// Runs before each extraction here, so a command works even when init_speaker_verification was not
// called first. On failure the caller returns before touching audio or database.
Status load_model(const Engines& engines) {
  return model::initialize_if_needed(*engines.embedding, engines.locator);
}

// Runs one statement that yields no rows to read. The SQL has to use both ?1 and ?2, because
// SQLite rejects a bind to a parameter the statement does not have.
Status exec_bound(Connection& connection, const char* sql, std::string_view a, std::string_view b) {
  BV_ASSIGN_OR_RETURN(Statement statement, connection.prepare(sql));
  BV_TRY(statement.bind_text(1, a));
  BV_TRY(statement.bind_text(2, b));
  BV_TRY(statement.step());
  return {};
}

// The source's meeting links move to the target, so past meetings keep the
// voice's name after a merge.
Status repoint_meeting_links(const Context& context, std::string_view from_id,
                             std::string_view into_id) {
  // Opens its own connection, so these updates are a separate transaction from the merge and the
  // delete that surround the call in merge_speakers_sync.
  BV_ASSIGN_OR_RETURN(auto opened, context.open());
  Connection& connection = opened.connection;
  // An immediate transaction takes SQLite's write lock at the start, not at the first UPDATE. The
  // commit is reached only when all three statements succeeded.
  BV_ASSIGN_OR_RETURN(auto tx, connection.begin(platform::sqlite::TransactionKind::immediate));
  // OR IGNORE skips a row whose new id would break a uniqueness constraint, for example a meeting
  // already linked to the target, instead of failing the whole statement. Such a row keeps the
  // source id.
  BV_TRY(exec_bound(connection,
                    "UPDATE OR IGNORE meeting_speakers SET speaker_id = ?2 WHERE speaker_id = ?1",
                    from_id, into_id));
  // Removes the rows the UPDATE skipped, so it has to run second: run first, it would delete the
  // links that were to be moved. The test on ?2 is true for a bound id and is there to give the
  // second bind a parameter.
  BV_TRY(exec_bound(connection,
                    "DELETE FROM meeting_speakers WHERE speaker_id = ?1 AND ?2 IS NOT NULL",
                    from_id, into_id));
  // Plain UPDATE without OR IGNORE: a constraint error here ends the function before the commit.
  BV_TRY(exec_bound(connection,
                    "UPDATE meeting_cluster_speakers SET speaker_id = ?2 WHERE speaker_id = ?1",
                    from_id, into_id));
  return tx.commit();
}

}  // namespace

// Calls init on the engine each time, unlike load_model, which goes through initialize_if_needed.
// The value is true whenever there is one; a failure comes back as the error.
Result<bool> init_speaker_verification_sync(const Engines& engines) {
  BV_ASSIGN_OR_RETURN(std::string path, model::get_model_path(engines.locator));
  BV_TRY(engines.embedding->init(path));
  return true;
}

// Compares one self-contained clip with the stored speakers. Nothing is written: a match does not
// change the stored embedding, which is the work of confirm_speaker_sync.
Result<VerificationResult> verify_speaker_sync(const Context& context, const Engines& engines,
                                               std::string_view audio_base64) {
  BV_TRY(load_model(engines));
  BV_ASSIGN_OR_RETURN(std::vector<float> embedding, extract(engines, audio_base64));
  matching::log_extracted_embedding(embedding);
  BV_ASSIGN_OR_RETURN(std::vector<Speaker> people,
                      persistence::load_speakers_from_db_sync(context));
  return matching::verify_embedding(embedding, people);
}

// Feeds one chunk to the rolling buffer and answers in one of two ways: an empty result with the
// seconds gathered so far, or a verdict once the buffer hands over a full window. A caller sends
// chunk after chunk and looks at whether result is set.
Result<BufferedStatus> verify_speaker_buffered_sync(const Context& context, const Engines& engines,
                                                    std::string_view audio_base64) {
  BV_TRY(load_model(engines));
  auto pushed = engines.buffer->push_audio_chunk(audio_base64);
  if (!pushed.has_value()) return error(fmt::format("Failed to buffer audio: {}", pushed.error()));
  // The chunk was accepted but the window is not complete. The empty result means "no verdict yet"
  // and must stay distinct from no_match(), which is a verdict.
  if (const auto* buffering = std::get_if<audio_buffer::Buffering>(&*pushed)) {
    return BufferedStatus{.result = std::nullopt,
                          .accumulated_seconds = buffering->accumulated_seconds};
  }
  // Reached only for the other alternative, so std::get cannot throw here as long as the variant
  // holds just Buffering and Ready. A third alternative would need its own branch above.
  auto embedding =
      engines.embedding->extract_from_samples(std::get<audio_buffer::Ready>(*pushed).samples);
  if (!embedding.has_value()) {
    return error(fmt::format("Failed to extract embedding: {}", embedding.error()));
  }
  BV_ASSIGN_OR_RETURN(std::vector<Speaker> people,
                      persistence::load_speakers_from_db_sync(context));
  // Checked after the extraction, so a window that cannot be embedded is reported as an error even
  // when no speaker is stored.
  if (people.empty()) return BufferedStatus{.result = matching::no_match()};
  const matcher::SpeakerMatcher matcher;
  const auto best = matcher.find_best_match(*embedding, people);
  if (!best) {
    logging::write("[Speaker Verification][buffered] NO MATCH - needs_enrollment=true");
    return BufferedStatus{.result = matching::no_match()};
  }
  // The match carries only an id, so the full record is looked up in the same list. The pointer
  // refers into people and is valid only while that vector is unchanged.
  const Speaker* person = nullptr;
  for (const auto& p : people) {
    if (p.id == best->speaker_id) {
      person = &p;
      break;
    }
  }
  // Similarity is a fraction and is logged as a percentage: 0.8 prints as 80.00%.
  logging::write(
      "[Speaker Verification][buffered] MATCH: {} (similarity: {:.2f}%, "
      "high_confidence: {})",
      person ? person->name : "unknown", best->similarity * 100.0f, best->is_high_confidence);
  // A match below high confidence is still a match, but asks the user to confirm. With similarity
  // 0.8 and is_high_confidence false, the reply has matched true, confidence 0.8 and
  // needs_confirmation true.
  VerificationResult result{.matched = true,
                            .confidence = best->similarity,
                            .needs_enrollment = false,
                            .needs_confirmation = !best->is_high_confidence};
  // Copies the record, since people is destroyed on return. If the id was not found in the list,
  // speaker stays unset while matched remains true.
  if (person) result.speaker = *person;
  return BufferedStatus{.result = std::move(result)};
}

// Folds a new clip into a known speaker's voiceprint. The id is taken at its word: the clip is not
// compared with the stored embedding before it is blended in.
Result<SpeakerInfo> confirm_speaker_sync(const Context& context, const Engines& engines,
                                         std::string_view speaker_id,
                                         std::string_view audio_base64) {
  BV_TRY(load_model(engines));
  BV_ASSIGN_OR_RETURN(std::vector<float> embedding, extract(engines, audio_base64));
  BV_ASSIGN_OR_RETURN(std::vector<Speaker> people,
                      persistence::load_speakers_from_db_sync(context));
  const Speaker* person = nullptr;
  for (const auto& p : people) {
    if (p.id == speaker_id) {
      person = &p;
      break;
    }
  }
  // The lookup comes after the extraction, so with both a bad clip and an unknown id the
  // extraction error is the one reported.
  if (!person) return error("Speaker not found");
  const matcher::SpeakerMatcher matcher;
  // The stored count goes in beside the stored embedding, and the new pair has to be saved
  // together. The default matcher is created only for its max_embedding_count.
  auto [updated, count] = matcher::SpeakerMatcher::update_speaker_embedding(
      person->embedding, person->embedding_count, embedding, matcher.max_embedding_count);
  // Read once, so that updated_at and last_seen_at are exactly equal.
  const std::int64_t now = context.now();
  // Works on a copy, because person points to a const element of people. Fields not assigned below
  // are written back as they were loaded.
  Speaker confirmed = *person;
  confirmed.embedding = std::move(updated);
  confirmed.embedding_count = count;
  confirmed.updated_at = now;
  confirmed.last_seen_at = now;
  // Set whatever the loaded value was, so confirming a speaker also makes the record active.
  confirmed.is_active = true;
  // The reply is built only after this write succeeds, so it never shows values that failed to
  // save.
  BV_TRY(persistence::update_speaker_in_db(context, confirmed));
  return persistence::info_of(confirmed);
}

// Only produces the embedding; resolve_enrollment receives the name as given and determines the
// outcome. The same hand-over ends the file and buffer variants.
Result<EnrollOutcome> enroll_speaker_sync(const Context& context, const Engines& engines,
                                          std::string_view name, std::string_view audio_base64) {
  BV_TRY(load_model(engines));
  BV_ASSIGN_OR_RETURN(std::vector<float> embedding, extract(engines, audio_base64));
  return enrollment::resolve_enrollment(context, name, embedding);
}

// The clip reader returns either WAV bytes or decoded float samples, and each form takes its own
// route to an embedding.
Result<EnrollOutcome> enroll_speaker_from_file_sync(const Context& context, const Engines& engines,
                                                    const std::string& path,
                                                    std::string_view name) {
  BV_ASSIGN_OR_RETURN(clip_file::Clip clip, clip_file::read_clip(path));
  // WAV bytes are encoded to base64 because enroll_speaker_sync accepts only that form. It loads
  // the model itself, which is why load_model is called further down, for the samples route alone.
  if (auto* wav = std::get_if<clip_file::WavBytes>(&clip)) {
    return enroll_speaker_sync(context, engines, name, core::encoding::base64_encode(wav->bytes));
  }
  BV_TRY(load_model(engines));
  auto embedding = engines.embedding->extract_from_samples(std::get<std::vector<float>>(clip));
  if (!embedding.has_value()) {
    return error(fmt::format("Failed to extract embedding: {}", embedding.error()));
  }
  return enrollment::resolve_enrollment(context, name, *embedding);
}

// Enrols the audio that buffered verification last drained, so the user need not speak again after
// a "no match" reply.
Result<EnrollOutcome> enroll_speaker_from_buffer_sync(const Context& context,
                                                      const Engines& engines,
                                                      std::string_view name) {
  // Loading comes before take_last_drained, so a model that fails to load returns without having
  // asked the buffer for its window.
  BV_TRY(load_model(engines));
  std::optional<std::vector<float>> window = engines.buffer->take_last_drained();
  if (!window) return error("no buffered audio available for enrollment");
  // The cleaned text is for the log line; resolve_enrollment below gets the original name. It
  // needs a variable of its own because the trimmed value is used as a view into it.
  const std::string valid = core::utf8::to_valid(name);
  // Samples divided by 16000 gives seconds, so a window of 48000 samples is logged as 3.00s.
  logging::write("[Speaker Verification] Enrolling '{}' from buffered audio ({} samples, {:.2f}s)",
                 core::utf8::trim_white_space(valid), window->size(),
                 static_cast<float>(window->size()) / 16000.0f);
  auto embedding = engines.embedding->extract_from_samples(*window);
  if (!embedding.has_value()) {
    return error(fmt::format("Failed to extract embedding: {}", embedding.error()));
  }
  return enrollment::resolve_enrollment(context, name, *embedding);
}

Result<SpeakersListResponse> get_speakers_sync(const Context& context) {
  BV_ASSIGN_OR_RETURN(std::vector<SpeakerInfo> people,
                      persistence::load_speaker_infos_from_db_sync(context));
  // Taken before the move on the next line, after which the vector's size can no longer be relied
  // on.
  const std::uint64_t total = people.size();
  return SpeakersListResponse{.speakers = std::move(people), .total = total};
}

// Stores the cleaned name, then reads the row back, so the event and the reply both carry what the
// database holds.
Result<SpeakerInfo> update_speaker_name_sync(const Context& context, std::string_view speaker_id,
                                             std::string_view new_name) {
  const std::string valid = core::utf8::to_valid(new_name);
  const std::string trimmed(core::utf8::trim_white_space(valid));
  // Tested after trimming, so a name made only of white space is refused too, before a connection
  // is opened.
  if (trimmed.empty()) return error("Participant name cannot be empty");
  BV_ASSIGN_OR_RETURN(Connection connection, persistence::get_db_connection(context));
  // The lambda gives the macros a place to return to, so a failed prepare, bind or step gets the
  // same prefix below.
  Result<std::int64_t> changed = [&]() -> Result<std::int64_t> {
    BV_ASSIGN_OR_RETURN(Statement update,
                        connection.prepare("UPDATE speakers SET name = ?1, updated_at = ?2 WHERE "
                                           "id = ?3"));
    BV_TRY(update.bind_text(1, trimmed));
    BV_TRY(update.bind_int64(2, context.now()));
    BV_TRY(update.bind_text(3, speaker_id));
    BV_TRY(update.step());
    // Has to follow the step directly: SQLite reports the rows changed by the latest write on this
    // connection, and another write in between would replace the number.
    return connection.changes();
  }();
  if (!changed.has_value()) {
    return error(fmt::format("Failed to update participant name: {}", changed.error()));
  }
  // SQLite counts a matched row even when its values stay the same, so saving the current name
  // again gives 1. Zero means no row has this id.
  if (*changed == 0) return error("Participant not found");
  BV_ASSIGN_OR_RETURN(auto rows, persistence::read_stored_speaker_rows(connection));
  for (const auto& row : rows) {
    if (row.id == speaker_id) {
      SpeakerInfo info = persistence::stored_row_to_info(row);
      // Sent only once the new name is stored and read back; the failure paths send no event.
      context.send("speaker-update", core::json::write(info));
      return info;
    }
  }
  // The UPDATE matched a row, yet the id is not among the rows read back, for instance because
  // another connection deleted it in between.
  return error("Participant not found after update");
}

Result<std::int32_t> clear_speakers_sync(const Context& context) {
  BV_ASSIGN_OR_RETURN(Connection connection, persistence::get_db_connection(context));
  std::int32_t count = 0;
  // The count serves only the event, the log and the return value. If it cannot be read it stays 0
  // and the clearing goes on. The if scope also ends the statement before the transaction begins.
  if (auto q = connection.prepare("SELECT COUNT(*) FROM speakers"); q.has_value()) {
    if (auto step = q->step(); step.has_value())
      count = static_cast<std::int32_t>(q->column_int64(0));
  }
  // People and voiceprints go together or not at all.
  Status cleared = [&]() -> Status {
    BV_ASSIGN_OR_RETURN(auto tx, connection.begin(platform::sqlite::TransactionKind::immediate));
    BV_TRY(connection.exec("DELETE FROM speakers"));
    BV_TRY(connection.exec("DELETE FROM speaker_voiceprints"));
    return tx.commit();
  }();
  if (!cleared.has_value())
    return error(fmt::format("Failed to clear speakers: {}", cleared.error()));
  // The payload is the bare decimal number, such as 3, which is valid JSON as it stands. It is
  // sent after the commit, so listeners that reload find the cleared tables.
  context.send("speakers-cleared", std::to_string(count));
  logging::write("[Speaker Verification] Cleared {} speakers from database", count);
  return count;
}

// Works in a fixed order: blend the source's voiceprint into the target, move the meeting links,
// delete the source. The steps do not share one transaction, so the order determines what remains
// if one of them fails.
Result<SpeakerInfo> merge_speakers_sync(const Context& context, std::string_view from_id,
                                        std::string_view into_id) {
  // With equal ids the last step would delete the very record that had just been merged.
  if (from_id == into_id) return error("cannot merge a speaker into itself");
  BV_ASSIGN_OR_RETURN(std::vector<Speaker> people,
                      persistence::load_speakers_from_db_sync(context));
  // Both ids are resolved before the first write, so an unknown id changes nothing. The pointers
  // refer into people, which must not be modified while they are in use.
  const Speaker* source = nullptr;
  const Speaker* target = nullptr;
  for (const auto& p : people) {
    if (!source && p.id == from_id) source = &p;
    if (!target && p.id == into_id) target = &p;
  }
  if (!source) return error("source speaker not found");
  if (!target) return error("target speaker not found");
  // The source's embedding is passed on, not its id. If this fails, the source still has its
  // record and its links.
  BV_ASSIGN_OR_RETURN(Speaker merged, enrollment::merge_into(context, source->embedding, into_id));
  // A failed move is logged and does not stop the merge: the source is still deleted and the
  // caller gets the merged speaker.
  if (Status moved = repoint_meeting_links(context, from_id, into_id); !moved.has_value()) {
    logging::write("[Speaker Verification] merge_links_failed err={}", moved.error());
  }
  // Last on purpose: until here the source's row is still present for the links that refer to it.
  BV_TRY(persistence::delete_speaker_from_db(context, from_id));
  return persistence::info_of(merged);
}

// This and the next function use the process-wide objects that a default Engines points to, so
// they see the same state as the async commands.
bool is_speaker_verification_ready() { return embedding::process_embedding().is_loaded(); }

void reset_speaker_audio_buffer() { audio_buffer::process_buffer().reset(); }

// Taking the pending enrolment out is what cancels it; the returned value is discarded.
void cancel_speaker_enrollment() { (void)enrollment::take_pending(); }

// Engines{} is created inside the closure, so the model locator is worked out on the worker when
// the job runs.
boost::asio::awaitable<Result<bool>> init_speaker_verification() {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [] { return init_speaker_verification_sync(Engines{}); };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("init_speaker_verification"));
}

// Parameters are taken by value and moved into the closure, because the body receives string views
// that have to stay valid for the whole run on the worker. The Context is built before the job is
// handed over. The commands below follow the same pattern.
boost::asio::awaitable<Result<VerificationResult>> verify_speaker(DesktopPtr desktop,
                                                                  std::string audio_base64) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), audio = std::move(audio_base64)] {
    return verify_speaker_sync(context, Engines{}, audio);
  };
  co_return co_await core::async::run_blocking(std::move(work),
                                               core::async::join_error_prefix("verify_speaker"));
}

// Calls depend on each other: each Engines{} points to the same process buffer, so chunks from
// successive calls build up one window.
boost::asio::awaitable<Result<BufferedStatus>> verify_speaker_buffered(DesktopPtr desktop,
                                                                       std::string audio_base64) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), audio = std::move(audio_base64)] {
    return verify_speaker_buffered_sync(context, Engines{}, audio);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("verify_speaker_buffered"));
}

boost::asio::awaitable<Result<SpeakerInfo>> confirm_speaker(DesktopPtr desktop,
                                                            std::string speaker_id,
                                                            std::string audio_base64) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), id = std::move(speaker_id),
               audio = std::move(audio_base64)] {
    return confirm_speaker_sync(context, Engines{}, id, audio);
  };
  co_return co_await core::async::run_blocking(std::move(work),
                                               core::async::join_error_prefix("confirm_speaker"));
}

boost::asio::awaitable<Result<EnrollOutcome>> enroll_speaker(DesktopPtr desktop, std::string name,
                                                             std::string audio_base64) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), name = std::move(name),
               audio = std::move(audio_base64)] {
    return enroll_speaker_sync(context, Engines{}, name, audio);
  };
  co_return co_await core::async::run_blocking(std::move(work),
                                               core::async::join_error_prefix("enroll_speaker"));
}

boost::asio::awaitable<Result<EnrollOutcome>> enroll_speaker_from_file(DesktopPtr desktop,
                                                                       std::string path,
                                                                       std::string name) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), path = std::move(path), name = std::move(name)] {
    return enroll_speaker_from_file_sync(context, Engines{}, path, name);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("enroll_speaker_from_file"));
}

// Takes no audio argument; the samples come from the process buffer that verify_speaker_buffered
// fills.
boost::asio::awaitable<Result<EnrollOutcome>> enroll_speaker_from_buffer(DesktopPtr desktop,
                                                                         std::string name) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), name = std::move(name)] {
    return enroll_speaker_from_buffer_sync(context, Engines{}, name);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("enroll_speaker_from_buffer"));
}

// Completes an enrolment that was left waiting for a decision. It needs no Engines, as no audio is
// processed at this point.
boost::asio::awaitable<Result<EnrollOutcome>> finalize_speaker_enrollment(
    DesktopPtr desktop, std::string decision, std::optional<std::string> candidate_id) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), decision = std::move(decision),
               candidate = std::move(candidate_id)] {
    return enrollment::finalize_enrollment(context, decision, candidate);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("finalize_speaker_enrollment"));
}

boost::asio::awaitable<Result<SpeakersListResponse>> get_speakers(DesktopPtr desktop) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop)] { return get_speakers_sync(context); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               core::async::join_error_prefix("get_speakers"));
}

boost::asio::awaitable<Result<SpeakerInfo>> update_speaker_name(DesktopPtr desktop,
                                                                std::string speaker_id,
                                                                std::string new_name) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), id = std::move(speaker_id),
               name = std::move(new_name)] { return update_speaker_name_sync(context, id, name); };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("update_speaker_name"));
}

// Has no *_sync body of its own: it calls the same persistence function that merge_speakers_sync
// uses to remove the source.
boost::asio::awaitable<Result<bool>> delete_speaker(DesktopPtr desktop, std::string speaker_id) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), id = std::move(speaker_id)] {
    return persistence::delete_speaker_from_db(context, id);
  };
  co_return co_await core::async::run_blocking(std::move(work),
                                               core::async::join_error_prefix("delete_speaker"));
}

boost::asio::awaitable<Result<std::int32_t>> clear_speakers(DesktopPtr desktop) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop)] { return clear_speakers_sync(context); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               core::async::join_error_prefix("clear_speakers"));
}

boost::asio::awaitable<Result<SpeakerInfo>> merge_speakers(DesktopPtr desktop, std::string from_id,
                                                           std::string into_id) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), from = std::move(from_id),
               into = std::move(into_id)] { return merge_speakers_sync(context, from, into); };
  co_return co_await core::async::run_blocking(std::move(work),
                                               core::async::join_error_prefix("merge_speakers"));
}

boost::asio::awaitable<Result<std::vector<cluster_voiceprints::StagedClusterRow>>>
list_staged_clusters(DesktopPtr desktop, std::string conversation_id) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), id = std::move(conversation_id)] {
    return cluster_voiceprints::list_staged_clusters(context, id);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("list_staged_clusters"));
}

// A missing as_new_person counts as false, so creating a separate person has to be asked for
// explicitly.
boost::asio::awaitable<Result<std::string>> claim_cluster_speaker(
    DesktopPtr desktop, std::string conversation_id, std::string cluster_id, std::string name,
    std::optional<bool> as_new_person) {
  // Named, not inline in the co_await expression (core/runtime.h).
  auto work = [context = desktop_context(desktop), conversation = std::move(conversation_id),
               cluster = std::move(cluster_id), name = std::move(name),
               as_new = as_new_person.value_or(false)] {
    return cluster_voiceprints::claim_cluster_speaker(context, conversation, cluster, name, as_new);
  };
  co_return co_await core::async::run_blocking(
      std::move(work), core::async::join_error_prefix("claim_cluster_speaker"));
}

}  // namespace speaker_verification::commands
