// The interface's commands on the mode context workspace:
//   prepare_mode_context_workspace {modeId}: composes the mode's sources and
//     writes sources.md (and sources.compact.txt); replies ModeContextWorkspace.
//   write_participant_dossier {modeId, speakerId, clusterId, speakerName,
//     summaries}: writes the speaker's section of participants.md; replies
//     {path, bytesWritten, replaced}.
// The file work runs on the blocking pool. The mode's sources (snapshot,
// attached documents, project-folder test) come from the modules that own them,
// which register them once at start-up with set_sources_provider; until then a
// preparation fails with those hooks' stand-in texts, while the project-folder
// test reads the mode's folders from the mode-file storage. The signed-in user comes
// from the sign-in module unless a host is set (tests).
#pragma once
#include <boost/asio/awaitable.hpp>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mode_files/context_workspace/dossier.h"
#include "mode_files/context_workspace/location.h"
#include "mode_files/context_workspace/prepare.h"

namespace mode_files::workspace_commands {

inline constexpr const char* kPrepareTaskFailed = "could not write the mode workspace";
inline constexpr const char* kDocumentsTaskFailed = "could not render the mode documents";
inline constexpr const char* kSnapshotUnavailable = "mode source snapshot is unavailable";

// Replaces the sources used by later calls (any thread); members left empty
// keep the ones installed before, so each module registers its own.
void set_sources_provider(context_workspace::SourcesProvider provider);
// Replaces the host used by later calls; an empty signed_in_uid restores the
// sign-in module's user.
void set_host(context_workspace::Host host);

boost::asio::awaitable<Result<context_workspace::ModeContextWorkspace>>
prepare_mode_context_workspace(std::string mode_id);

// The mode's sources and documents composed with the installed sources (the
// agent tabs' mode documents). Blocking: call from a worker.
Result<context_workspace::ComposedDocument> compose_mode_document(std::string_view mode_id);

boost::asio::awaitable<Result<context_workspace::DossierWrite>> write_participant_dossier(
    std::string mode_id, std::string speaker_id, std::string cluster_id, std::string speaker_name,
    std::string summaries);

}  // namespace mode_files::workspace_commands
