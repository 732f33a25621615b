// The steps of the two tours: the meeting hub's (run in the summary window) and the assist
// bar's (run in the main window after a meeting started). A step names the element it
// highlights, where its card goes, its texts, and the preparation that brings its element
// on screen (opening the modes manager, the assist panel, one of the panel's tabs).

export type Side = "center" | "top" | "left" | "right" | "bottom";
export type Phase = "hub" | "assistbar";

// What a preparation may do to the page.
export interface TourPage {
  dispatch(event: string, detail?: unknown): void;
  wait(ms: number): Promise<void>;
  exists(selector: string): boolean;
  scrollIntoView(selector: string): void;
  windowHeight(): number;
}

export interface TourStep {
  id: string;
  // A CSS selector; none for a centred card.
  anchor?: string;
  side: Side;
  icon: string;
  title: string;
  body: string;
  // The user may click the highlighted element.
  interactive?: boolean;
  beforeStep?: (page: TourPage) => Promise<void>;
  // A page event that moves to the next step.
  advanceOnEvent?: string;
  // Keep the Next button although the step also advances on its event.
  showNextWithEvent?: boolean;
  primaryLabel?: string;
  // The step Next jumps to.
  nextStepId?: string;
}

export const openModesDropdownEvent = "onboarding:open-modes-dropdown";
export const openModesManagerEvent = "onboarding:open-modes-manager";
export const closeModesManagerEvent = "onboarding:close-modes-manager";
export const openNewModeEvent = "onboarding:open-new-mode";
export const modeCreatedEvent = "onboarding:mode-created";
export const modeActivatedEvent = "onboarding:mode-activated";
export const setPanelEvent = "onboarding:set-panel";
export const setOpsTabEvent = "onboarding:set-ops-tab";

export const tourAnchor = (name: string) => `[data-tour="${name}"]`;

// A window lower than this has not grown to show the assist panel yet.
export const panelOpenHeightPx = 320;
export const panelOpenRetryMs = 120;
export const panelOpenRetries = 16;
export const panelSettleMs = 180;
export const tabSwitchMs = 140;

// Opens the assist bar's panel; a window still at the bar's height is asked again while it
// stays low, then given a moment to lay the panel out.
export async function openPanel(page: TourPage): Promise<void> {
  page.dispatch(setPanelEvent, { open: true });
  if (page.windowHeight() >= panelOpenHeightPx) return;
  for (let retry = 0; retry < panelOpenRetries && page.windowHeight() < panelOpenHeightPx; retry++) {
    await page.wait(panelOpenRetryMs);
    page.dispatch(setPanelEvent, { open: true });
  }
  await page.wait(panelSettleMs);
}

export async function switchTab(page: TourPage, tab: "transcription" | "chat"): Promise<void> {
  page.dispatch(setOpsTabEvent, { tab });
  await page.wait(tabSwitchMs);
}

async function openManager(page: TourPage, settleMs: number): Promise<void> {
  page.dispatch(openModesManagerEvent);
  await page.wait(settleMs);
}

async function openNewModeForm(page: TourPage): Promise<void> {
  await openManager(page, 140);
  page.dispatch(openNewModeEvent);
  await page.wait(380);
}

// The new-mode form with one of its fields scrolled into view.
function formField(anchor: string) {
  return async (page: TourPage) => {
    await openNewModeForm(page);
    await page.wait(120);
    page.scrollIntoView(anchor);
    await page.wait(380);
  };
}

const activeSwitch = tourAnchor("mode-active");
const createButton = tourAnchor("mode-create");

export const hubSteps: readonly TourStep[] = [
  {
    id: "hub-welcome",
    side: "center",
    icon: "spark",
    title: "Welcome to Brisvale",
    body: "Your private, on-device AI meeting copilot. Here's a quick tour of the essentials, and you can skip anytime.",
  },
  {
    id: "hub-modes",
    anchor: tourAnchor("summary-modes"),
    side: "bottom",
    icon: "modes",
    title: "Meeting modes",
    body: "Modes tune the assistant for the moment: Sales, Interview, Lecture, and more. Let's create one of your own.",
  },
  {
    id: "hub-modes-manage",
    anchor: tourAnchor("modes-manage"),
    side: "bottom",
    icon: "modes",
    title: "Manage Modes",
    interactive: true,
    beforeStep: async (page) => {
      page.dispatch(openModesDropdownEvent);
      await page.wait(360);
    },
    body: "Open Manage Modes to create, edit, and organize your custom modes. Click it (or Next) to continue.",
  },
  {
    id: "hub-modes-new",
    anchor: tourAnchor("modes-new"),
    side: "right",
    icon: "plus",
    title: "Create a new mode",
    interactive: true,
    beforeStep: (page) => openManager(page, 440),
    body: "Click New Mode to build a custom one. We'll walk through each field next, or skip for now.",
  },
  {
    id: "hub-mode-name",
    anchor: tourAnchor("mode-name"),
    side: "bottom",
    icon: "pen",
    title: "Name your mode",
    interactive: true,
    beforeStep: openNewModeForm,
    body: "Give it a short name you'll recognise, like Sales Call or 1:1 Interview.",
  },
  {
    id: "hub-mode-prompt",
    anchor: tourAnchor("mode-prompt"),
    side: "left",
    icon: "chat",
    title: "Describe how the AI behaves",
    interactive: true,
    beforeStep: formField(tourAnchor("mode-prompt")),
    body: 'These instructions are added to Brisvale\'s base prompt. For example: "Keep answers short and suggest the next question to ask."',
  },
  {
    id: "hub-mode-files",
    anchor: tourAnchor("mode-files"),
    side: "top",
    icon: "file",
    title: "Add reference files",
    interactive: true,
    beforeStep: formField(tourAnchor("mode-files")),
    body: "Upload PDFs, TXT, or MD files (a deck, a brief, notes) the AI should know during this mode. Optional, skip if you like.",
  },
  {
    id: "hub-mode-create",
    anchor: createButton,
    side: "left",
    icon: "check",
    title: "Save your mode",
    interactive: true,
    advanceOnEvent: modeCreatedEvent,
    showNextWithEvent: true,
    nextStepId: "hub-launch",
    // A mode already saved and being edited shows its switch: the step is done already.
    beforeStep: async (page) => {
      await openManager(page, 440);
      if (page.exists(activeSwitch)) {
        page.dispatch(modeCreatedEvent);
        return;
      }
      page.dispatch(openNewModeEvent);
      await page.wait(380);
      page.scrollIntoView(createButton);
      await page.wait(360);
    },
    body: "Click the real Create Mode button to save it. If the mode is empty, Create Mode stays disabled, and Next continues the walkthrough without the Set as Active step.",
  },
  {
    id: "hub-mode-active",
    anchor: activeSwitch,
    side: "left",
    icon: "check",
    title: "Set it as active",
    interactive: true,
    advanceOnEvent: modeActivatedEvent,
    beforeStep: (page) => {
      page.dispatch(openModesManagerEvent);
      return Promise.resolve();
    },
    body: "Now click Set as Active. This genuinely activates the mode so Brisvale uses it for the meeting.",
  },
  {
    id: "hub-launch",
    anchor: tourAnchor("summary-launch-meeting"),
    side: "bottom",
    icon: "launch",
    title: "Launch Brisvale",
    // The body asks for Next, so the last hub step keeps that label.
    primaryLabel: "Next",
    beforeStep: async (page) => {
      page.dispatch(closeModesManagerEvent);
      await page.wait(240);
    },
    body: "This is your launch button. Click Next and we'll bring up the floating assist bar, the copilot that rides on top of any call.",
  },
];

function barStep(
  id: string,
  anchor: string | undefined,
  icon: string,
  title: string,
  body: string,
  tab?: "transcription" | "chat",
): TourStep {
  return {
    id,
    ...(anchor === undefined ? {} : { anchor }),
    side: "center",
    icon,
    title,
    body,
    beforeStep: async (page) => {
      await openPanel(page);
      if (tab !== undefined) await switchTab(page, tab);
    },
  };
}

export const barSteps: readonly TourStep[] = [
  barStep(
    "bar-intro",
    "#assist-card",
    "spark",
    "Meet your assist bar",
    "This floating bar stays on top of any call. From here you capture audio, read the live transcript, and ask the AI for help, without ever leaving your meeting.",
  ),
  barStep(
    "bar-tabs",
    tourAnchor("ops-tabs"),
    "chat",
    "Transcript & chat",
    "Two tabs live here: a real-time Transcript of your meeting, and Chat to ask the AI anything at any time.",
    "transcription",
  ),
  barStep(
    "bar-chat-input",
    tourAnchor("ops-chat-input"),
    "pen",
    "Ask anything",
    "Switch to Chat to type a question, request a draft, or get an explanation, and answers stream back instantly with full meeting context.",
    "chat",
  ),
  barStep(
    "bar-actions",
    tourAnchor("ops-actions"),
    "spark",
    "One-tap copilots",
    "During a meeting you get instant actions: Assist, What to say, Follow-up, and Recap, so you always have the perfect next line.",
    "chat",
  ),
  barStep(
    "bar-screen",
    tourAnchor("ops-attach-screenshot"),
    "screen",
    "Add what's on screen",
    "Turn on Real Time Smart Screen Analyzer with your message, perfect for diagrams, code, or slides the AI should see.",
    "chat",
  ),
  barStep(
    "bar-stealth",
    tourAnchor("assist-stealth-toggle"),
    "shield",
    "Private by design",
    "Toggle stealth to hide the assist bar from screen-share and recordings, so it stays just for your eyes.",
  ),
  barStep(
    "bar-finale",
    undefined,
    "check",
    "You're all set",
    "That's the tour! Explore your assist bar: read the transcript, switch to Chat, and ask the AI anything. You can replay this walkthrough anytime from Settings.",
  ),
];

export const stepsOf = (phase: Phase): readonly TourStep[] => (phase === "hub" ? hubSteps : barSteps);
