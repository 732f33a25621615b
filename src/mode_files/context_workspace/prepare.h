// Preparing a mode's context workspace: the sources document is the mode's
// source snapshot joined with its attached documents (or the documents alone
// when the mode's one connected folder is its project folder, which the reader
// opens directly), written as sources.md and sources.compact.txt. The snapshot,
// the document rendering and the project-folder test come from other modules
// through SourcesProvider. Blocking: call from a worker.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mode_files/context_workspace/documents.h"
#include "mode_files/context_workspace/location.h"

namespace mode_files::context_workspace {

// The snapshot budget of a workspace composition, in characters.
inline constexpr std::uint64_t kWorkspaceCharBudget = 24'000'000;

struct SnapshotTexts {
  std::string block;
  std::string compact_block;
};

struct SourcesProvider {
  // The mode's source snapshot within kWorkspaceCharBudget, or its error text.
  std::function<Result<SnapshotTexts>(std::string_view mode_id)> load_snapshot;
  // The mode's attached documents as one text, or the limit's error text.
  std::function<Result<std::string>(std::string_view mode_id)> render_documents;
  // Whether the mode has exactly one connected folder and it is the mode's
  // project folder; false when that cannot be read.
  std::function<bool(std::string_view mode_id)> pack_is_project_folder;
};

struct ComposedDocument {
  std::string document;
  std::optional<std::string> compact;
};

// The snapshot's block joined with the documents; the compact form is the
// compact block joined with the documents, or none when the compact block is
// blank.
Result<ComposedDocument> compose_document(const SourcesProvider& sources, std::string_view mode_id);

// Composes the mode's sources and writes them into its workspace. Refused with
// "mode was deleted" for a forgotten mode, checked again after composing.
Result<ModeContextWorkspace> prepare_mode_context_workspace(const Host& host,
                                                            const SourcesProvider& sources,
                                                            std::string_view mode_id);

}  // namespace mode_files::context_workspace
