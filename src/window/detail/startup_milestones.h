// The start-up milestones and the heavy-work gate as the window code reaches
// them: one place, so the window code names each milestone once. Any thread;
// never blocks, never fails.
#pragma once

namespace window::detail::startup_milestones {

// The boot main window was built ("assist_bar_built").
void assist_bar_built();
// The first reveal of the summary window in this process ("first_summary_reveal").
void first_summary_reveal();
// A window was opened: releases the heavy-work gate with "window_opened".
void window_opened();

}  // namespace window::detail::startup_milestones
