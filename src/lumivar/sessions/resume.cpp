/*
 * Finds the mode's attachment for the tab's folder and turns it into the way the tab starts:
 * resuming the source chat, resuming the remembered copy, or forking a new one. A chat is offered
 * only after find() has confirmed it in the agent's store. When none can be confirmed, the answer
 * is Gone.
 */
#include "lumivar/sessions/resume.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/uuid.h"
#include "logging/logging.h"
#include "lumivar/sessions/attach.h"
#include "lumivar/sessions/listing.h"
#include "mode_files/agent_session.h"

namespace lumivar::sessions {

namespace agent_session = mode_files::agent_session;

std::string new_copy_id() { return core::uuid::random_uuid_v4(); }

Resume resume_for(std::string_view mode_id, std::string_view folder) {
  return resume_for(Stores::for_user(), mode_id, folder);
}

Resume resume_for(const Stores& stores, std::string_view mode_id, std::string_view folder) {
  std::vector<agent_session::AttachedSession> attachments;
  if (Result<std::vector<agent_session::AttachedSession>> listed = agent_session::for_mode(mode_id);
      listed.has_value()) {
    attachments = std::move(*listed);
  } else {
    logging::write("lumivar: attached chats unavailable: {}", listed.error());
  }
  // The first row with this folder decides; later rows for it are not looked at.
  auto it = std::find_if(attachments.begin(), attachments.end(),
                         [&](const auto& row) { return same_folder(row.dir_path, folder); });
  if (it == attachments.end()) return {Resume::Unattached{}};
  const agent_session::AttachedSession& row = *it;
  const std::optional<tool::Connector> connector = connector_named(row.agent);
  if (!connector) return {Resume::Gone{}};

  auto chat = [&](tool::Start start) {
    return Resume{Resume::Chat{
        .directory_id = row.directory_id, .start = std::move(start), .connector = *connector}};
  };
  const bool source_found = find(stores, *connector, row.session_id, folder).has_value();
  if (!row.fork) {
    if (!source_found) return {Resume::Gone{}};
    return chat(tool::Resume{.id = row.session_id});
  }
  // The copy is tried before the source is required, so it can be continued even when the source
  // chat is gone. A remembered id without a chat, as when the tab closed before anything was
  // saved, falls through to a new copy.
  if (row.copy_id && find(stores, *connector, *row.copy_id, folder).has_value()) {
    return chat(tool::Resume{.id = *row.copy_id});
  }
  // A new meeting copy.
  if (!source_found) return {Resume::Gone{}};
  // Nothing is stored on this path, so the row keeps whatever copy id it had.
  if (connector->kind == tool::ConnectorKind::codex) {
    return chat(tool::Fork{.from = row.session_id});
  }
  std::string copy = new_copy_id();
  // A failed store does not stop the fork: the tab still starts under the new id, but a later call
  // cannot learn that id from the row and would fork again.
  if (Status remembered = agent_session::set_copy(row.directory_id, copy);
      !remembered.has_value()) {
    logging::write("lumivar: meeting copy not remembered: {}", remembered.error());
  }
  return chat(tool::ForkAs{.from = row.session_id, .id = std::move(copy)});
}

}  // namespace lumivar::sessions
