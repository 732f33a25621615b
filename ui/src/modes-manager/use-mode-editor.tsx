// The modes manager's editor state and its actions: which mode is edited and which view is
// shown, the form, saving (by hand and 2 s after the last change), the length notices,
// activating, deleting, templates, and creating a new mode before a file is attached to it.
import { useEffect, useRef, useState } from "react";
import { useShell } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import type { CustomMode } from "../state/modes";
import { defaultModeId } from "../state/modes";
import type { Editing, ModeForm, SavedMode } from "./mode-form";
import { blankForm, canSave, formOf, isDirty, saveRefusal, withNewMode, withSavedForm } from "./mode-form";
import { modeNameOf, modeNamed, modePromptOf } from "./mode-list";
import { forgetSections, rememberSections, rememberedSections } from "./note-memory";
import type { NoteSection } from "./note-sections";
import { freshDefaultSections } from "./note-sections";
import { dispatchPageEvent, modeActivatedEvent, modeCreatedEvent } from "./opening";
import { lengthNotice, promptLengthToastId, tooLongRefusal } from "./prompt-limits";
import { splitPrompt } from "./prompt-parts";
import { builtInModes, templatePrompt } from "./templates";

export const autosaveDelayMs = 2000;

export type ManagerView = "editor" | "templates";
export type AttachKind = "attach" | "create";

// A mode just created: once the saved list holds it, it becomes the active mode.
interface PendingCreation {
  id: string;
  toast?: string;
}

const savedOf = (mode: CustomMode | undefined): SavedMode | undefined =>
  mode === undefined
    ? undefined
    : { name: modeNameOf(mode), prompt: modePromptOf(mode), noteSections: rememberedSections(mode.id) };

const nameFirstText: Readonly<Record<AttachKind, string>> = {
  attach: "Give this mode a name so we can attach files to it.",
  create: "Give this mode a name so we can create files for it.",
};

export function useModeEditor(startWithNewMode: boolean) {
  const { toaster, invoke } = useShell();
  const { customModes, setCustomModes, selectedMeetingMode, setSelectedMeetingMode } = useAppState();

  const opening = (): { editing: Editing; form: ModeForm } => {
    if (startWithNewMode) return { editing: { kind: "new" }, form: blankForm() };
    const selected = customModes.find((m) => m.id === selectedMeetingMode);
    return selected === undefined
      ? { editing: { kind: "builtin" }, form: blankForm() }
      : { editing: { kind: "existing", id: selected.id }, form: formOf(selected, rememberedSections(selected.id)) };
  };
  const [first] = useState(opening);
  const [editing, setEditing] = useState<Editing>(first.editing);
  const [form, setForm] = useState<ModeForm>(first.form);
  const [view, setView] = useState<ManagerView>("editor");

  // Opened before the modes have loaded (at the hub's mount), the selected custom mode is
  // taken up when it arrives, unless the user has moved on.
  const [awaitingSelected, setAwaitingSelected] = useState(
    first.editing.kind === "builtin" && selectedMeetingMode !== defaultModeId,
  );
  if (awaitingSelected) {
    const selected = customModes.find((m) => m.id === selectedMeetingMode);
    if (selected !== undefined) {
      setAwaitingSelected(false);
      setEditing({ kind: "existing", id: selected.id });
      setForm(formOf(selected, rememberedSections(selected.id)));
    }
  }

  // Timers and answers arrive after renders: they read the newest list from here.
  const modes = useRef(customModes);
  useEffect(() => {
    modes.current = customModes;
  }, [customModes]);

  // A created mode is made active once the list holds it: before that the selection would
  // fall back to General, and after a failed save it never happens.
  const pending = useRef<PendingCreation | null>(null);
  useEffect(() => {
    const created = pending.current;
    if (created === null || !customModes.some((m) => m.id === created.id)) return;
    pending.current = null;
    setSelectedMeetingMode(created.id);
    dispatchPageEvent(modeCreatedEvent);
    if (created.toast !== undefined) void toaster.show(created.toast, "", { variant: "success" });
  }, [customModes, setSelectedMeetingMode, toaster]);

  // One automatic save waits per mode, so that moving to another mode does not drop it.
  // It is left to run when the dialog closes: the user's last change is saved all the same.
  const autosaves = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const cancelAutosave = (id: string) => {
    clearTimeout(autosaves.current.get(id));
    autosaves.current.delete(id);
  };

  const editedMode = editing.kind === "existing" ? customModes.find((m) => m.id === editing.id) : undefined;
  const dirty = editing.kind === "new" || editing.kind === "existing" ? isDirty(form, savedOf(editedMode)) : false;

  const saveExisting = async (id: string, snapshot: ModeForm) => {
    cancelAutosave(id);
    rememberSections(id, snapshot.noteSections);
    await setCustomModes(withSavedForm(modes.current, id, snapshot, Date.now()));
  };

  const create = async (snapshot: ModeForm, toast?: string): Promise<string> => {
    const made = withNewMode(modes.current, snapshot, Date.now());
    rememberSections(made.mode.id, snapshot.noteSections);
    pending.current = toast === undefined ? { id: made.mode.id } : { id: made.mode.id, toast };
    setEditing({ kind: "existing", id: made.mode.id });
    setView("editor");
    setForm({ ...snapshot, name: snapshot.name.trim() });
    await setCustomModes(made.modes);
    return made.mode.id;
  };

  // Checks the form as Save does; the id of the saved mode, or undefined after a refusal.
  const saveForm = async (unnamedText?: string): Promise<string | undefined> => {
    if (editing.kind !== "new" && editing.kind !== "existing") return undefined;
    const refusal = saveRefusal(form, editing.kind === "new", modes.current);
    if (refusal?.kind === "too-long") {
      const text = tooLongRefusal(refusal.length);
      void toaster.showError(text.title, text.description, { id: promptLengthToastId });
      return undefined;
    }
    if (refusal?.kind === "unnamed") {
      if (unnamedText !== undefined) void toaster.showError("Name your mode first", unnamedText);
      return undefined;
    }
    if (refusal?.kind === "exists") {
      void toaster.showError(
        "Mode already exists",
        `A mode named "${refusal.name}" already exists. Please choose a different name.`,
      );
      return undefined;
    }
    if (editing.kind === "existing") {
      await saveExisting(editing.id, form);
      return editing.id;
    }
    return create(form);
  };

  const scheduleAutosave = (next: ModeForm) => {
    if (editing.kind !== "existing") return;
    const id = editing.id;
    cancelAutosave(id);
    autosaves.current.set(
      id,
      setTimeout(() => {
        autosaves.current.delete(id);
        const stored = modes.current.find((m) => m.id === id);
        if (stored === undefined || !canSave(next, isDirty(next, savedOf(stored)))) return;
        void saveExisting(id, next);
      }, autosaveDelayMs),
    );
  };

  const edit = (next: ModeForm) => {
    setForm(next);
    scheduleAutosave(next);
  };

  const open = (target: Editing, next: ModeForm) => {
    setAwaitingSelected(false);
    setEditing(target);
    setForm(next);
    setView("editor");
  };
  const openMode = (mode: CustomMode) =>
    open({ kind: "existing", id: mode.id }, formOf(mode, rememberedSections(mode.id)));

  const activate = (id: string) => {
    setSelectedMeetingMode(id);
    dispatchPageEvent(modeActivatedEvent);
  };

  return {
    editing,
    view,
    form,
    dirty,
    saveEnabled: canSave(form, dirty),
    selectedMeetingMode,
    modes: customModes,

    showTemplates: () => setView("templates"),
    openGeneral: () => open({ kind: "builtin" }, blankForm()),
    openMode,
    // A new mode already being written keeps its text: the walkthrough asks for the new-mode
    // form again at each of its steps.
    startNewMode: () => (editing.kind === "new" ? setView("editor") : open({ kind: "new" }, blankForm())),

    setName: (name: string) => edit({ ...form, name }),
    setBody: (body: string) => {
      const notice = lengthNotice(form.body.length, body.length);
      if (notice?.kind === "limit")
        void toaster.showError(notice.title, notice.description, { id: promptLengthToastId });
      if (notice?.kind === "latency") {
        void toaster.show(notice.title, notice.description, { id: promptLengthToastId, variant: "warning" });
      }
      edit({ ...form, body });
    },
    setNoteSections: (noteSections: NoteSection[]) => edit({ ...form, noteSections }),

    save: () => void saveForm(),

    // The mode "Attach file" and "Create file" work on: a new mode is created first, under
    // Save's rules; a saved one is used as it is.
    modeForAttaching: async (kind: AttachKind): Promise<string | undefined> =>
      editing.kind === "existing" ? editing.id : saveForm(nameFirstText[kind]),

    // The active switch: on makes the mode the meeting mode; off, for the active custom
    // mode, goes back to General.
    setActive: (id: string, on: boolean) => {
      if (on) activate(id);
      else if (selectedMeetingMode === id && id !== defaultModeId) setSelectedMeetingMode(defaultModeId);
    },

    deleteMode: async (id: string) => {
      try {
        await invoke("delete_mode_files", { modeId: id });
      } catch (error) {
        console.warn("[Modes] deleting the mode's files failed; the mode is kept", error);
        return;
      }
      cancelAutosave(id);
      forgetSections(id);
      await setCustomModes(modes.current.filter((m) => m.id !== id));
      if (selectedMeetingMode === id) setSelectedMeetingMode(defaultModeId);
      open({ kind: "none" }, blankForm());
    },

    chooseTemplate: (id: string) => {
      if (id === defaultModeId) {
        setSelectedMeetingMode(defaultModeId);
        open({ kind: "builtin" }, blankForm());
        return;
      }
      const template = builtInModes.find((m) => m.id === id);
      if (template === undefined) return;
      const existing = modeNamed(modes.current, template.label);
      if (existing !== undefined) {
        setSelectedMeetingMode(existing.id);
        openMode(existing);
        void toaster.show(`"${modeNameOf(existing).trim()}" is now your active mode`, "", { variant: "success" });
        return;
      }
      const parts = splitPrompt(templatePrompt(id) ?? "");
      const snapshot: ModeForm = { name: template.label, ...parts, noteSections: freshDefaultSections() };
      void create(snapshot, `"${template.label}" mode created and active`);
    },
  };
}

export type ModeEditor = ReturnType<typeof useModeEditor>;
