import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { forgetAllSections } from "./note-memory";
import type { ModesBackend, StoredMode } from "./page-fakes";
import { modesBackend, renderHub, settle } from "./page-fakes";
import { replaceSources } from "./sources-slot";
import { templatePrompt } from "./templates";

const sources = vi.hoisted(() => ({
  fileCount: 0,
  uploading: false,
  attachFiles: vi.fn((id: string) => Promise.resolve(void id)),
  createFile: vi.fn((id: string) => void id),
}));
const sales: StoredMode = { id: "custom_1", name: "Sales", prompt: "## Priority Mode: Sales\n- Sell.", createdAt: 1 };
const lecture: StoredMode = { id: "custom_2", name: "Lecture", prompt: "Explain.", createdAt: 2 };

async function openManager(modes: StoredMode[], selected = "general", answers: Record<string, unknown> = {}) {
  localStorage.setItem("selected_meeting_mode", selected);
  const t = modesBackend(modes, answers);
  await renderHub(t);
  act(() => void window.dispatchEvent(new CustomEvent("onboarding:open-modes-manager")));
  await screen.findByRole("dialog", { name: "Manage modes" });
  return t;
}

const dialog = () => screen.getByRole("dialog", { name: "Manage modes" });
const list = () => within(dialog()).getByRole("list", { name: "Modes" });
const row = (name: string | RegExp) => within(list()).getByRole("button", { name });
const nameField = () => within(dialog()).getByRole<HTMLInputElement>("textbox", { name: "Mode name" });
const body = () => within(dialog()).getByRole<HTMLTextAreaElement>("textbox", { name: "Real-time prompt" });
const saveButton = () => within(dialog()).getByRole<HTMLButtonElement>("button", { name: "Save" });
const button = (name: string | RegExp) => within(dialog()).getByRole("button", { name });
const type = (field: HTMLElement, value: string) => {
  act(() => void fireEvent.change(field, { target: { value } }));
};
const toasts = (t: ModesBackend) => t.toasts.map((x) => [x.title, x.description]);
const selected = () => localStorage.getItem("selected_meeting_mode");
const openMenu = async (name: string) => {
  fireEvent.pointerDown(button(name), { button: 0, ctrlKey: false, pointerType: "mouse" });
  return screen.findByRole("menu");
};
const newMode = (name: string, text = "") => {
  act(() => button("New Mode").click());
  type(nameField(), name);
  if (text !== "") type(body(), text);
};

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  forgetAllSections();
  sources.fileCount = 0;
  sources.uploading = false;
  sources.attachFiles.mockClear();
  sources.createFile.mockClear();
  document.body.classList.remove("bv-tour-active");
  // The knowledge sources section is its own module; here it reports what the test sets.
  replaceSources({
    useModeSources: () => ({
      fileCount: sources.fileCount,
      uploading: sources.uploading,
      attachFiles: sources.attachFiles,
      createFile: sources.createFile,
    }),
    KnowledgeSources: () => <section aria-label="Knowledge Sources" />,
  });
});
afterEach(() => {
  replaceSources(null);
  vi.useRealTimers();
});

describe("opening on a mode", () => {
  it("shows the selected custom mode in the editor, its heading kept apart", async () => {
    await openManager([sales, lecture], "custom_1");
    expect(nameField().value).toBe("Sales");
    expect(body().value).toBe("Sell.");
    expect(within(dialog()).getByText("Priority Mode: Sales")).toBeTruthy();
    expect(within(dialog()).getByText("5/50,000")).toBeTruthy();
    expect(row(/^Sales/).getAttribute("aria-current")).toBe("true");
    expect(row(/^Sales/).textContent).toContain("Active");
    expect(row("Lecture").getAttribute("aria-current")).toBeNull();
    expect(saveButton().disabled).toBe(true);
    expect(within(dialog()).getByRole("region", { name: "Knowledge Sources" })).toBeTruthy();
  });

  it("shows the General card while General is active, its switch held on", async () => {
    await openManager([sales]);
    expect(within(dialog()).getByRole("heading", { name: "General" })).toBeTruthy();
    const toggle = within(dialog()).getByRole("switch", { name: "Deactivate mode" });
    expect(toggle.hasAttribute("disabled")).toBe(true);
    expect(toggle.getAttribute("title")).toBe("General is your default. Activate another mode to switch away.");
    expect(within(dialog()).getByText("General Mode")).toBeTruthy();
    expect(within(dialog()).getAllByRole("listitem").length).toBeGreaterThanOrEqual(8);
    expect(row(/^General/).getAttribute("aria-current")).toBe("true");
  });

  it("searches names, keeps General for part of its word, and says when nothing matches", async () => {
    await openManager([sales, lecture]);
    const search = within(dialog()).getByRole("searchbox", { name: "Search modes…" });
    type(search, "LEC");
    expect(
      within(list())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Lecture"]);
    type(search, "gen");
    expect(
      within(list())
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["GeneralActive"]);
    type(search, "zzz");
    expect(within(dialog()).getByText("No modes match “zzz”.")).toBeTruthy();
  });

  it("flags a mode whose prompt is over the limit", async () => {
    await openManager([{ ...lecture, prompt: "x".repeat(50_005) }]);
    expect(
      within(row(/^Lecture/)).getByRole("img", {
        name: "Prompt is 5 characters over the limit. Click to open and trim.",
      }),
    ).toBeTruthy();
  });
});

describe("creating a mode", () => {
  it("saves the new mode, makes it active and edits it as a saved mode", async () => {
    const t = await openManager([sales]);
    act(() => button("New Mode").click());
    expect(saveButton().disabled).toBe(true);
    expect(within(dialog()).queryByRole("button", { name: "More options" })).toBeNull();
    type(nameField(), "  Pitch ");
    type(body(), " Be brief. ");
    expect(saveButton().disabled).toBe(false);
    act(() => saveButton().click());

    await waitFor(() => expect(selected()).toMatch(/^custom_\d+$/));
    const id = selected();
    expect(t.saves()).toEqual([
      [
        { ...sales, category: null },
        { id, name: "Pitch", prompt: "Be brief.", createdAt: Number(id?.slice("custom_".length)) },
      ],
    ]);
    expect(t.pageEvents).toContain("onboarding:mode-created");
    expect(within(dialog()).getByRole("button", { name: "More options" })).toBeTruthy();
    expect(within(dialog()).getByRole("switch", { name: "Deactivate mode" }).getAttribute("data-state")).toBe(
      "checked",
    );
    expect(row(/^Pitch/).getAttribute("aria-current")).toBe("true");
  });

  it.each([["general"], ["SALES "]])("refuses the name %j", async (name) => {
    const t = await openManager([sales]);
    newMode(name, "Text");
    act(() => saveButton().click());
    await settle();
    expect(toasts(t)).toContainEqual([
      "Mode already exists",
      `A mode named "${name.trim()}" already exists. Please choose a different name.`,
    ]);
    expect(t.saves()).toEqual([]);
  });

  it("keeps the text and the selection when the list cannot be saved", async () => {
    const t = await openManager([sales]);
    t.fake.handle("db_save_custom_modes", () => Promise.reject("database locked"));
    newMode("Pitch", "Be brief.");
    act(() => saveButton().click());
    await waitFor(() => expect(toasts(t)).toContainEqual(["Something Went Wrong", "Quit Brisvale and try again."]));
    expect(nameField().value).toBe("Pitch");
    expect(body().value).toBe("Be brief.");
    expect(selected()).toBe("general");
    expect(t.pageEvents).not.toContain("onboarding:mode-created");
  });
});

describe("saving a saved mode", () => {
  it("saves 2 s after the last change of name, body or sections, and not while the name is blank", async () => {
    const t = await openManager([sales, lecture], "custom_2");
    vi.useFakeTimers();
    type(body(), "Explain slowly.");
    await settle(1500);
    type(nameField(), "Lectures");
    await settle(1999);
    expect(t.saves()).toEqual([]);
    await settle(1);
    expect(t.stored()[1]).toMatchObject({ id: "custom_2", name: "Lectures", prompt: "Explain slowly." });

    type(nameField(), "  ");
    await settle(3000);
    expect(t.saves()).toHaveLength(1);
  });

  it("does not save a mode only opened", async () => {
    const t = await openManager([sales, lecture], "custom_2");
    vi.useFakeTimers();
    act(() => row("Sales").click());
    await settle(5000);
    expect(t.saves()).toEqual([]);
  });

  it("saves an empty prompt when the body of a template-based mode is cleared", async () => {
    const t = await openManager([sales], "custom_1");
    type(body(), "");
    act(() => saveButton().click());
    await waitFor(() => expect(t.stored()[0]?.prompt).toBe(""));
  });

  it("warns once past 25 000 characters, then replaces it with the limit past 50 000 and stops Save", async () => {
    const t = await openManager([]);
    newMode("Long");
    type(body(), "x".repeat(25_001));
    type(body(), "x".repeat(25_002));
    const lengthToasts = () => t.toasts.filter((x) => x.id === "mode-prompt-length").map((x) => x.title);
    expect(lengthToasts()).toEqual(["Long prompt can add latency"]);
    expect(saveButton().disabled).toBe(false);
    type(body(), "x".repeat(50_001));
    expect(lengthToasts()).toEqual(["Long prompt can add latency", "Prompt is too long"]);
    expect(toasts(t).at(-1)).toEqual(["Prompt is too long", "Trim it under 50,000 characters to save."]);
    expect(saveButton().disabled).toBe(true);
    expect(within(dialog()).getByText("50,001/50,000")).toBeTruthy();
  });

  it("keeps the notes template in memory across the reload that follows a save", async () => {
    const t = await openManager([lecture], "custom_2");
    const titles = () => within(dialog()).getAllByRole<HTMLInputElement>("textbox", { name: "Section Title" });
    expect(titles().map((f) => f.value)).toEqual(["Overview", "Next Steps"]);
    type(titles()[0] as HTMLElement, "Summary");
    act(() => saveButton().click());
    await waitFor(() => expect(t.fake.invokesOf("db_get_all_custom_modes").length).toBeGreaterThan(1));
    expect(JSON.stringify(t.saves())).not.toContain("Summary");
    expect(saveButton().disabled).toBe(true);

    act(() => button("Close").click());
    act(() => void window.dispatchEvent(new CustomEvent("onboarding:open-modes-manager")));
    await screen.findByRole("dialog", { name: "Manage modes" });
    expect(titles().map((f) => f.value)).toEqual(["Summary", "Next Steps"]);
  });
});

describe("activating and deleting", () => {
  it("makes a mode active with its switch, and goes back to General when switched off", async () => {
    const t = await openManager([sales, lecture], "general");
    act(() => row("Lecture").click());
    act(() => within(dialog()).getByRole("switch", { name: "Activate mode" }).click());
    expect(selected()).toBe("custom_2");
    expect(t.pageEvents).toEqual(["onboarding:mode-activated"]);
    act(() => within(dialog()).getByRole("switch", { name: "Deactivate mode" }).click());
    expect(selected()).toBe("general");
  });

  it("deletes the mode's files, then the mode, selecting General when it was active", async () => {
    const t = await openManager([sales, lecture], "custom_2");
    const menu = await openMenu("More options");
    act(() => within(menu).getByRole("menuitem", { name: "Delete mode" }).click());
    await waitFor(() => expect(t.stored()).toEqual([{ ...sales, category: null }]));
    expect(t.fake.invokesOf("delete_mode_files")[0]?.args).toEqual({ modeId: "custom_2" });
    expect(selected()).toBe("general");
    expect(
      within(dialog()).getByText('Select a mode from the left, click "New Mode" to create one, or browse templates.'),
    ).toBeTruthy();
  });

  it("keeps the mode when its files cannot be deleted", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = await openManager([lecture], "custom_2", {});
    t.fake.handle("delete_mode_files", () => Promise.reject("disk full"));
    const menu = await openMenu("More options");
    act(() => within(menu).getByRole("menuitem", { name: "Delete mode" }).click());
    await waitFor(() => expect(warn).toHaveBeenCalled());
    expect(t.saves()).toEqual([]);
    expect(nameField().value).toBe("Lecture");
  });
});

describe("templates", () => {
  it("creates a mode from a template once, and edits that mode the second time", async () => {
    const t = await openManager([lecture]);
    act(() => button("Templates").click());
    const cards = within(dialog()).getByRole("list", { name: "Templates" });
    expect(
      within(cards)
        .getAllByRole("button")
        .map((b) => b.querySelector("span")?.textContent),
    ).toEqual(["Sales", "Recruiting", "Team Meet", "Looking for work", "Lecture"]);
    act(() =>
      within(cards)
        .getByRole("button", { name: /^Sales/ })
        .click(),
    );
    await waitFor(() => expect(toasts(t)).toContainEqual(['"Sales" mode created and active', ""]));
    const created = t.stored()[1];
    expect(created).toMatchObject({ name: "Sales", prompt: templatePrompt("sales") });
    expect(selected()).toBe(created?.id);
    expect(t.pageEvents).toContain("onboarding:mode-created");
    expect(nameField().value).toBe("Sales");

    act(() => row("Lecture").click());
    act(() => button("Templates").click());
    const again = within(dialog()).getByRole("list", { name: "Templates" });
    act(() =>
      within(again)
        .getByRole("button", { name: /^Lecture/ })
        .click(),
    );
    expect(toasts(t)).toContainEqual(['"Lecture" is now your active mode', ""]);
    expect(selected()).toBe("custom_2");
    expect(nameField().value).toBe("Lecture");
    expect(t.saves()).toHaveLength(1);
  });
});

describe("attaching before saving", () => {
  it.each([
    ["Attach file", "Give this mode a name so we can attach files to it."],
    ["Create file", "Give this mode a name so we can create files for it."],
  ])("%s on an unnamed new mode asks for a name", async (item, text) => {
    const t = await openManager([]);
    act(() => button("New Mode").click());
    const menu = await openMenu("Attach or create a file");
    act(() => within(menu).getByRole("menuitem", { name: item }).click());
    await settle();
    expect(toasts(t)).toContainEqual(["Name your mode first", text]);
    expect(t.saves()).toEqual([]);
  });

  it("creates a named new mode first, then attaches to it", async () => {
    const t = await openManager([]);
    newMode("Pitch");
    const menu = await openMenu("Attach or create a file");
    act(() => within(menu).getByRole("menuitem", { name: "Attach file" }).click());
    await waitFor(() => expect(sources.attachFiles).toHaveBeenCalledOnce());
    const id = t.stored()[0]?.id;
    expect(sources.attachFiles).toHaveBeenCalledWith(id);
    await waitFor(() => expect(selected()).toBe(id));
  });

  it("refuses a new mode whose body is too long before creating a file for it", async () => {
    const t = await openManager([]);
    newMode("Pitch", "x".repeat(51_234));
    const menu = await openMenu("Attach or create a file");
    act(() => within(menu).getByRole("menuitem", { name: "Create file" }).click());
    await settle();
    expect(toasts(t).at(-1)).toEqual([
      "Prompt is too long",
      "Keep it under 50,000 characters (it's 51,234). Please trim it to save.",
    ]);
    expect(sources.createFile).not.toHaveBeenCalled();
  });

  it("creates a file in a saved mode without saving it", async () => {
    const t = await openManager([lecture], "custom_2");
    const menu = await openMenu("Attach or create a file");
    act(() => within(menu).getByRole("menuitem", { name: "Create file" }).click());
    await waitFor(() => expect(sources.createFile).toHaveBeenCalledWith("custom_2"));
    expect(t.saves()).toEqual([]);
  });

  it.each([
    [true, 0, "Upload in progress"],
    [false, 10, "Maximum 10 files reached"],
  ])("shuts the attach menu (uploading %s, %i files)", async (uploading, fileCount, title) => {
    sources.uploading = uploading;
    sources.fileCount = fileCount;
    await openManager([lecture], "custom_2");
    const trigger = button(title);
    expect(trigger.getAttribute("title")).toBe(title);
    expect(trigger.hasAttribute("disabled")).toBe(true);
  });
});

describe("the notes template", () => {
  const titles = () =>
    within(dialog())
      .queryAllByRole<HTMLInputElement>("textbox", { name: "Section Title" })
      .map((f) => f.value);

  it("adds sections up to five, then refuses with a notice", async () => {
    const t = await openManager([]);
    act(() => button("New Mode").click());
    expect(within(dialog()).getByRole("switch", { name: "Overview" }).getAttribute("data-state")).toBe("checked");
    expect(within(dialog()).getByRole("switch", { name: "Next Steps" }).getAttribute("data-state")).toBe("unchecked");
    for (let i = 0; i < 3; i++) act(() => button("Add Section").click());
    expect(titles()).toEqual(["Overview", "Next Steps", "Section Title", "Section Title", "Section Title"]);
    const full = button("Maximum 5 sections");
    expect(full.getAttribute("title")).toBe("Maximum 5 sections reached");
    act(() => full.click());
    expect(toasts(t)).toContainEqual(["Section limit reached", "A notes template can have up to 5 sections."]);
    expect(titles()).toHaveLength(5);
    act(() => button("Clear notes template").click());
    expect(titles()).toEqual([]);
  });

  it("moves a section dragged by its handle onto another row", async () => {
    await openManager([]);
    act(() => button("New Mode").click());
    act(() => button("Add Section").click());
    type(within(dialog()).getAllByRole("textbox", { name: "Section Title" })[2] as HTMLElement, "Risks");
    const handles = within(dialog()).getAllByRole("img", { name: "Drag to reorder" });
    const rows = () =>
      within(dialog())
        .getAllByRole("listitem")
        .filter((li) => li.closest(".bv-mm-notes"));
    fireEvent.dragStart(handles[2] as HTMLElement);
    fireEvent.dragOver(rows()[0] as HTMLElement);
    fireEvent.drop(rows()[0] as HTMLElement);
    expect(titles()).toEqual(["Risks", "Overview", "Next Steps"]);
  });
});

describe("closing", () => {
  const outsideToast = () => {
    const toaster = document.createElement("section");
    toaster.setAttribute("data-sonner-toaster", "");
    const close = document.createElement("button");
    toaster.append(close);
    document.body.append(toaster);
    return { close, remove: () => toaster.remove() };
  };

  it("stays open on Escape and outside clicks while the walkthrough runs", async () => {
    await openManager([]);
    document.body.classList.add("bv-tour-active");
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    fireEvent.pointerDown(document.body);
    expect(screen.getByRole("dialog", { name: "Manage modes" })).toBeTruthy();
    document.body.classList.remove("bv-tour-active");
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it("stays open when a toast is clicked", async () => {
    await openManager([]);
    const toast = outsideToast();
    fireEvent.pointerDown(toast.close);
    expect(screen.getByRole("dialog", { name: "Manage modes" })).toBeTruthy();
    toast.remove();
  });
});
