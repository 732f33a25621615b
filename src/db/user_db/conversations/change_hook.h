// Tells whoever listens that a meeting's transcript changed: the live append of
// new lines and the speaker revisions call transcript_changed() after their
// write has succeeded (committed), whatever meeting it concerned. The MCP
// server's live module installs its signal here while it runs, so that the
// assistants' long polls wake without this module knowing about them.
//
// Until something is installed, transcript_changed() does nothing.
//
// Threads: install() and transcript_changed() may be called from any thread;
// the hook runs on the writer's thread (a blocking-pool worker) and must return
// quickly without touching the database.
#pragma once

namespace db::user_db::conversations::change_hook {

using Hook = void (*)();

// Replaces the hook; nullptr removes it.
void install(Hook hook);

// Runs the installed hook, if any.
void transcript_changed();

}  // namespace db::user_db::conversations::change_hook
