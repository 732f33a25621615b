// Reads of a journal by byte offset, cut at a UTF-8 character boundary. pread
// leaves the shared file position alone, so appends are not disturbed.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "meeting_context/files.h"
#include "meeting_context/journal.h"

namespace meeting_context {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The number of bytes read: `count`, or fewer when the file ends early or a
// read fails.
std::uint64_t read_exactly(int fd, char* out, std::uint64_t count, std::uint64_t offset) {
  std::uint64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (n == 0) break;
    done += static_cast<std::uint64_t>(n);
  }
  return done;
}

}  // namespace

Result<JournalDeltaResult> read_delta_for_kind(MeetingContextJournalState& state,
                                               const JournalDeltaInput& input,
                                               std::string_view owner_scope,
                                               ExpectedKind expected) {
  const std::string key = journal_key(owner_scope, input.meeting_id, input.journal_id);
  BV_ASSIGN_OR_RETURN(MeetingContextJournalState::Guard guard, state.lock());
  BV_TRY(verify_user_scope(state.app(), owner_scope));
  BV_ASSIGN_OR_RETURN(JournalSession* const session,
                      owned_journal_session(guard.writer(), key, owner_scope, expected));
  std::uint64_t limit = input.max_bytes.value_or(default_delta_bytes);
  limit = std::clamp<std::uint64_t>(limit, 1, max_delta_bytes);
  if (input.from_offset > session->end_offset) {
    return error("meeting context offset is out of range");
  }
  const std::uint64_t remaining = session->end_offset - input.from_offset;
  const std::uint64_t count = std::min(limit + 4, remaining);
  // Read straight into the answer's text, with no filling first: the text
  // keeps only the bytes the reads delivered, all of them on success.
  bool complete = false;
  std::string bytes;
  bytes.resize_and_overwrite(count, [&](char* out, std::size_t) {
    const std::uint64_t got = read_exactly(session->file.get(), out, count, input.from_offset);
    complete = got == count;
    return static_cast<std::size_t>(got);
  });
  if (!complete) return error("could not read meeting context");
  if (remaining > 0 && is_continuation(bytes.front())) {
    return error("meeting context offset is not a UTF-8 boundary");
  }
  if (remaining > limit) {
    std::size_t cut = limit;
    while (cut > 0 && is_continuation(bytes[cut])) --cut;
    bytes.resize(cut);
  }
  if (!valid_utf8(bytes)) return error("meeting context contains invalid UTF-8");
  BV_TRY(verify_user_scope(state.app(), owner_scope));
  JournalDeltaResult result;
  result.revision = session->revision;
  result.next_offset = input.from_offset + bytes.size();
  result.end_offset = session->end_offset;
  result.eof = result.next_offset == result.end_offset;
  result.text = std::move(bytes);
  return result;
}

Result<JournalDeltaResult> read_meeting_context_delta_for_current_owner(
    MeetingContextJournalState& state, std::string_view meeting_id, std::string_view journal_id,
    std::uint64_t from_offset, std::optional<std::uint64_t> max_bytes, ExpectedKind expected) {
  const JournalDeltaInput input{std::string(meeting_id), std::string(journal_id), from_offset,
                                max_bytes};
  BV_TRY(validate_delta_input(input));
  BV_ASSIGN_OR_RETURN(const std::string owner, current_user_scope(state.app()));
  return read_delta_for_kind(state, input, owner, expected);
}

}  // namespace meeting_context
