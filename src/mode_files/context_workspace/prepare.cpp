/*
 * Builds a mode's sources text from the provider's callbacks and hands it to write_workspace. The
 * folder is created only after composing has succeeded, so a provider error leaves the disk
 * untouched.
 */
#include "mode_files/context_workspace/prepare.h"

#include <filesystem>

#include "core/utf8.h"
#include "logging/logging.h"
#include "mode_files/context_workspace/deleted_modes.h"

namespace mode_files::context_workspace {

Result<ComposedDocument> compose_document(const SourcesProvider& sources,
                                          std::string_view mode_id) {
  BV_ASSIGN_OR_RETURN(const SnapshotTexts snapshot, sources.load_snapshot(mode_id));
  BV_ASSIGN_OR_RETURN(const std::string documents, sources.render_documents(mode_id));
  ComposedDocument out{.document = join_texts(snapshot.block, documents), .compact = {}};
  // A blank compact block leaves compact empty; joining it anyway would produce a compact form
  // holding only the documents.
  if (!core::utf8::is_blank(snapshot.compact_block))
    out.compact = join_texts(snapshot.compact_block, documents);
  return out;
}

Result<ModeContextWorkspace> prepare_mode_context_workspace(const Host& host,
                                                            const SourcesProvider& sources,
                                                            std::string_view mode_id) {
  logging::write("[ModeContext] prepare workspace mode={}", mode_id);
  if (is_deleted_mode(mode_id)) return error(kModeDeleted);
  // An unset callback counts as "not a project folder", so the full composition is used.
  const bool project_folder =
      sources.pack_is_project_folder && sources.pack_is_project_folder(mode_id);
  ComposedDocument composed;
  if (project_folder) {
    BV_ASSIGN_OR_RETURN(const std::string documents, sources.render_documents(mode_id));
    composed.document = std::string(core::utf8::trim_white_space(documents));
  } else {
    BV_ASSIGN_OR_RETURN(composed, compose_document(sources, mode_id));
  }
  // Composing can take long enough for the mode to be deleted meanwhile; without this second test
  // its folder would be created again.
  if (is_deleted_mode(mode_id)) return error(kModeDeleted);
  BV_ASSIGN_OR_RETURN(const std::filesystem::path folder, workspace_directory(host, mode_id));
  return write_workspace(folder, composed.document, composed.compact);
}

}  // namespace mode_files::context_workspace
