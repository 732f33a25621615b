/*
 * Decides what a new agent tab runs and derives from that decision what to record about it.
 * continue_attached() looks up the attachment on the blocking pool, lets from_resume() turn the
 * answer into a Continuation, and then only takes things away from it: the chat while its
 * compaction runs, or program and chat when sign-in fails. copy_record() and codex_copy_watch()
 * read the finished Continuation and answer for different kinds of start, so at most one of them
 * yields a value.
 */
#include "lumivar/agent/attached_chat.h"

#include <fmt/format.h>

#include <utility>

#include "core/blocking_pool.h"
#include "logging/logging.h"
#include "lumivar/tool/sign_in.h"

namespace lumivar::agent {

std::string signed_out_notice(tool::Connector connector) {
  return fmt::format("{} isn't signed in. Choose it in the agent menu to sign in.",
                     tool::display_name(connector));
}

Continuation from_resume(const sessions::Resume& resume, tool::Connector given,
                         bool prefer_selected) {
  if (const sessions::Resume::Chat* chat = resume.chat()) {
    // The selected program wins without a notice: with a Codex chat attached, `given` Claude and
    // `prefer_selected` set, the tab starts Claude fresh.
    if (prefer_selected && chat->connector != given) return {.program = given};
    const bool continues = std::holds_alternative<tool::Resume>(chat->start);
    logging::write("lumivar: {} in the mode folder: {}", tool::display_name(chat->connector),
                   continues ? "continuing the attached chat (or its meeting copy)"
                             : "making the meeting copy of the attached chat");
    return {.program = chat->connector,
            .chat = AttachedChat{.directory_id = chat->directory_id, .start = chat->start}};
  }
  if (resume.is_gone()) {
    logging::write("lumivar: the mode folder's attached chat no longer exists; starting a new one");
    return {.program = given, .notice = std::string(chat_gone_notice)};
  }
  return {.program = given};
}

boost::asio::awaitable<Continuation> continue_attached(
    std::shared_ptr<compact::Compactions> compactions, std::string mode_id, std::string folder,
    tool::Connector given, bool prefer_selected, std::chrono::milliseconds wait) {
  // The closure owns both strings, because it runs on another thread while this coroutine is
  // suspended.
  auto look_up = [mode_id = std::move(mode_id), folder = std::move(folder)] {
    return sessions::resume_for(mode_id, folder);
  };
  Result<sessions::Resume> resume = co_await core::async::run_blocking(std::move(look_up));
  // A failed lookup is replaced by a default Resume, so it takes the same path as a folder with
  // nothing attached.
  Continuation out =
      from_resume(resume.has_value() ? *resume : sessions::Resume{}, given, prefer_selected);
  // A fresh start leaves here, so the sign-in check below applies only to a chat that is to be
  // continued.
  if (!out.chat) co_return out;

  // Points into out.chat, so it is valid only until the reset below; the closure copies the id for
  // that reason. A start of another kind leaves it null and skips the wait.
  const auto* by_id = std::get_if<tool::Resume>(&out.chat->start);
  if (out.program == tool::Connector{tool::ConnectorKind::claude} && by_id != nullptr) {
    auto wait_free = [compactions, id = by_id->id, wait] {
      return compactions->wait_free(id, wait);
    };
    Result<bool> free = co_await core::async::run_blocking(std::move(wait_free));
    // Only a wait that finished and answered false drops the chat; a failed wait goes on to the
    // sign-in check.
    if (free.has_value() && !*free) {
      logging::write("lumivar: meeting copy still compacting; starting a fresh chat");
      out.chat.reset();
      out.notice = std::string(still_compacting_notice);
      co_return out;
    }
  }

  auto check = [program = *out.program] { return tool::sign_in(program); };
  Result<tool::SignIn> state = co_await core::async::run_blocking(std::move(check));
  if (state.has_value() &&
      (*state == tool::SignIn::signed_out || *state == tool::SignIn::key_rejected)) {
    // The notice has to be built before the resets, since it reads the program that is about to be
    // cleared.
    out.notice = signed_out_notice(*out.program);
    out.program.reset();
    out.chat.reset();
  }
  co_return out;
}

std::optional<compact::CopyTab> copy_record(const Continuation& continuation,
                                            const std::optional<std::string>& folder,
                                            bool is_private) {
  if (!continuation.program || !continuation.chat || !folder) return std::nullopt;
  std::string session_id;
  if (const auto* resume = std::get_if<tool::Resume>(&continuation.chat->start)) {
    session_id = resume->id;
  } else if (const auto* fork_as = std::get_if<tool::ForkAs>(&continuation.chat->start)) {
    session_id = fork_as->id;
  } else {
    // A plain Fork has no id for the copy yet, so there is nothing to record here;
    // codex_copy_watch() covers that case for Codex.
    return std::nullopt;
  }
  return compact::CopyTab{.directory_id = continuation.chat->directory_id,
                          .session_id = std::move(session_id),
                          .folder = *folder,
                          .is_private = is_private,
                          .agent = *continuation.program};
}

std::optional<CodexCopyWatch> codex_copy_watch(const Continuation& continuation,
                                               const std::optional<std::string>& folder) {
  // An empty program also compares unequal to Codex, so a plain shell returns here too.
  if (continuation.program != tool::Connector{tool::ConnectorKind::codex} || !continuation.chat ||
      !folder) {
    return std::nullopt;
  }
  const auto* fork = std::get_if<tool::Fork>(&continuation.chat->start);
  // Resume and ForkAs already carry the id of the chat the tab will use, so there is nothing to
  // watch for.
  if (fork == nullptr) return std::nullopt;
  return CodexCopyWatch{
      .directory_id = continuation.chat->directory_id, .folder = *folder, .from = fork->from};
}

}  // namespace lumivar::agent
