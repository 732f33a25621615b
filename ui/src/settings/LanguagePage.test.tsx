import { fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeHandler } from "../bridge/fake-transport";
import { renderRoutes, testShell } from "../test-shell";
import LanguagePage from "./LanguagePage";

const preferences = {
  transcription_language: "en",
  output_language: "en",
  transcription_options: [
    { code: "en", label: "English (recommended)" },
    { code: "de", label: "German" },
  ],
  output_options: [],
};

// Opens the page once both reloads of the preferences (the application state's at start,
// the page's on open) have been answered, so neither lands on a choice made afterwards.
async function open(handlers: Record<string, FakeHandler> = {}) {
  const t = testShell("summary");
  t.fake.handle("get_user_preferences", () => preferences);
  for (const [cmd, handler] of Object.entries(handlers)) t.fake.handle(cmd, handler);
  renderRoutes(t, [{ path: "/language", element: <LanguagePage /> }], "/language");
  await waitFor(() => expect(t.fake.invokesOf("get_user_preferences").filter((i) => i.settled)).toHaveLength(2));
  await waitFor(() => expect(list("Transcription language").textContent).toContain("English (recommended)"));
  return t;
}

const list = (name: string) => screen.getByRole("combobox", { name });

// Opens a list with the keyboard and picks an option the same way.
async function pick(listName: string, option: string) {
  fireEvent.keyDown(list(listName), { key: "Enter" });
  const item = await screen.findByRole("option", { name: option });
  fireEvent.keyDown(item, { key: "Enter" });
  await waitFor(() => expect(screen.queryByRole("listbox")).toBeNull());
}

describe("the language page", () => {
  beforeEach(() => {
    localStorage.clear();
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  it("reads the preferences again on open and offers the back end's lists", async () => {
    const t = await open();
    expect(screen.getByRole("heading", { name: "Language" })).toBeTruthy();
    expect(t.fake.invokesOf("get_user_preferences")).toHaveLength(2);
    expect(list("Output language").textContent).toContain("English");
    await pick("Transcription language", "German");
    expect(list("Transcription language").textContent).toContain("German");
  });

  it("saves a chosen output language and tells the other windows", async () => {
    const t = await open({ update_user_preferences: () => null });
    t.fake.handle("plugin:event|emit", () => null);
    await pick("Output language", "Roman Urdu");
    await waitFor(() => expect(t.fake.invokesOf("update_user_preferences")).toHaveLength(1));
    expect(t.fake.invokesOf("update_user_preferences")[0]?.args).toEqual({
      transcriptionLanguage: null,
      outputLanguage: "roman_ur",
    });
    expect(localStorage.getItem("output_language")).toBe("roman_ur");
    await waitFor(() =>
      expect(t.fake.invokesOf("plugin:event|emit").map((i) => i.args.event)).toContain("language-preferences-updated"),
    );
  });

  it("puts the old language back when saving fails", async () => {
    const t = await open({ update_user_preferences: () => Promise.reject("[network] offline") });
    await pick("Output language", "Roman Urdu");
    await waitFor(() => expect(t.fake.invokesOf("update_user_preferences")).toHaveLength(1));
    await waitFor(() => expect(list("Output language").textContent).toContain("English"));
    expect(list("Output language").textContent).not.toContain("Roman Urdu");
    expect(localStorage.getItem("output_language")).toBe("en");
  });

  it("shows the placeholder while the chosen language is not offered", async () => {
    localStorage.setItem("transcription_language", "xx");
    const t = testShell("summary");
    t.fake.handle("get_user_preferences", () => new Promise(() => {}));
    renderRoutes(t, [{ path: "/language", element: <LanguagePage /> }], "/language");
    expect((await screen.findByRole("combobox", { name: "Transcription language" })).textContent).toContain(
      "Select language",
    );
  });
});
