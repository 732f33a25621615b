import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { ThemeProvider } from "../shell/ThemeProvider";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell } from "../test-shell";
import { SummaryTitleBar } from "./SummaryTitleBar";

const ada = { id: "u1", name: "Ada Lovelace", email: "ada@example.com", avatar_url: null };
const budgetHit = {
  conversationId: "m1",
  title: "Budget review",
  updatedAt: new Date(2025, 2, 14, 10, 0).getTime(),
  snippet: "",
  score: 0.9,
  matchType: "semantic",
};

function mount(answers: Record<string, unknown> = {}) {
  const t = testShell("summary", {
    get_current_user: ada,
    get_backend_url: "https://api.brisvale.example",
    "plugin:event|emit": null,
    db_get_conversation_summaries: [],
    search_meetings_keyword: [],
    search_meetings_semantic: [budgetHit],
    cancel_agent_step: null,
    ...answers,
  });
  render(
    <ShellContext.Provider value={t.shell}>
      <ThemeProvider>
        <AppStateProvider>
          <SummaryTitleBar />
        </AppStateProvider>
      </ThemeProvider>
    </ShellContext.Provider>,
  );
  return t;
}

const searchBox = () => screen.findByRole("combobox", { name: "Search everything" });
const panel = () => screen.queryByRole("dialog", { name: "Ask Me" });

async function askInBox(text: string) {
  const box = await searchBox();
  act(() => box.focus());
  fireEvent.change(box, { target: { value: text } });
  fireEvent.keyDown(box, { key: "Enter" });
  return box;
}

// agent_step answers: first a meeting search, then the given text.
function searchThenAnswer(t: ReturnType<typeof testShell>, answer: string) {
  let step = 0;
  t.fake.handle("agent_step", () =>
    step++ === 0
      ? {
          content: null,
          tool_calls: [
            { id: "c1", type: "function", function: { name: "search_meetings", arguments: '{"query":"budget"}' } },
          ],
        }
      : { content: answer, tool_calls: [] },
  );
}

describe("asking from the search box", () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    history.replaceState(null, "", "/summary");
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it("shows the Ask Me button only while the box has text, and asks with it", async () => {
    const t = mount({ agent_step: { content: "Nothing about that.", tool_calls: [] } });
    const box = await searchBox();
    expect(screen.queryByRole("button", { name: "Ask Me" })).toBeNull();
    fireEvent.change(box, { target: { value: "   " } });
    expect(screen.queryByRole("button", { name: "Ask Me" })).toBeNull();
    fireEvent.change(box, { target: { value: "launch plans" } });
    expect(t.fake.invokesOf("agent_step")).toHaveLength(0);
    act(() => screen.getByRole("button", { name: "Ask Me" }).click());
    await waitFor(() => expect(t.fake.invokesOf("agent_step")).toHaveLength(1));
    expect(await screen.findByText("Nothing about that.")).toBeTruthy();
  });

  it("asks a one-word text on Enter and shows the answer with its related meetings", async () => {
    const t = mount();
    let release: () => void = () => {};
    const gate = new Promise<void>((resolve) => (release = resolve));
    let step = 0;
    t.fake.handle("agent_step", async () => {
      if (step++ > 0) return { content: "**Budget review** covers it.\n\nSources: Budget review", tool_calls: [] };
      await gate;
      return {
        content: null,
        tool_calls: [{ id: "c1", type: "function", function: { name: "search_meetings", arguments: '{"query":"x"}' } }],
      };
    });
    await askInBox("calendar");
    const dialog = panel() as HTMLElement;
    expect(within(dialog).getByText("calendar", { selector: ".bv-ask__question" })).toBeTruthy();
    expect(within(dialog).getByRole("status").textContent).toBe("Searching your meetings…");
    const [first] = t.fake.invokesOf("agent_step");
    expect(first?.args.messages).toEqual([{ role: "user", content: "calendar" }]);

    act(() => release());
    await within(dialog).findByText("Budget review", { selector: "strong" });
    expect(dialog.textContent).not.toContain("Sources:");
    const related = await within(dialog).findByRole("region", { name: "Related meetings" });
    const meeting = within(related).getByRole("button");
    expect(meeting.textContent).toBe("Budget reviewFriday, 14 March");
    expect(within(dialog).queryByRole("status")).toBeNull();

    act(() => meeting.click());
    expect(`${location.pathname}${location.search}`).toBe("/summary/chat?conversationId=m1");
    expect(panel()).toBeNull();
  });

  it("copies the question and the answer with Copy All", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const t = mount();
    searchThenAnswer(t, "Ana sends the numbers.");
    await askInBox("Who sends the numbers?");
    const dialog = panel() as HTMLElement;
    await within(dialog).findByText("Ana sends the numbers.");
    await act(() => {
      within(dialog).getByRole("button", { name: "Copy All" }).click();
      return Promise.resolve();
    });
    expect(writeText).toHaveBeenCalledWith("Who sends the numbers?\n\nAna sends the numbers.");
    expect(within(dialog).getByRole("button", { name: "Copied" })).toBeTruthy();
  });

  it.each([
    ["Escape", () => fireEvent.keyDown(window, { key: "Escape" })],
    ["the Close button", () => act(() => screen.getByRole("button", { name: "Close" }).click())],
    ["a press on the backdrop", () => fireEvent.pointerDown(document.querySelector(".bv-ask-backdrop") as Element)],
  ])("closes on %s and cancels the answer", async (_, close) => {
    const t = mount();
    t.fake.handle("agent_step", () => new Promise(() => {}));
    const box = await askInBox("calendar");
    await waitFor(() => expect(t.fake.invokesOf("agent_step")).toHaveLength(1));
    fireEvent.pointerDown(box);
    expect(panel()).not.toBeNull();
    close();
    expect(panel()).toBeNull();
    await waitFor(() => expect(t.fake.invokesOf("cancel_agent_step")).toHaveLength(1));
    const requestId = t.fake.invokesOf("agent_step")[0]?.args.requestId;
    expect(t.fake.invokesOf("cancel_agent_step")[0]?.args).toEqual({ requestId });
  });

  it("switches between its two sizes with Expand and Restore", async () => {
    const t = mount();
    t.fake.handle("agent_step", () => new Promise(() => {}));
    await askInBox("calendar");
    const dialog = panel() as HTMLElement;
    act(() => within(dialog).getByRole("button", { name: "Expand" }).click());
    expect(dialog.classList.contains("bv-ask--expanded")).toBe(true);
    act(() => within(dialog).getByRole("button", { name: "Restore" }).click());
    expect(dialog.classList.contains("bv-ask--expanded")).toBe(false);
  });

  it("says No answer. when nothing came", async () => {
    mount({ agent_step: { content: "", tool_calls: [] } });
    await askInBox("calendar");
    expect(await within(panel() as HTMLElement).findByText("No answer.")).toBeTruthy();
  });

  it("shows the error text when neither path could answer", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = mount({ retrieve_summary_context: [] });
    t.fake.handle("agent_step", () => Promise.reject("agent_step backend error 502 Bad Gateway: "));
    t.fake.handle("chat_stream_response", () => Promise.reject("Network error: refused"));
    await askInBox("calendar");
    const alert = await within(panel() as HTMLElement).findByRole("alert");
    expect(alert.textContent).toBe("Error in fetchAIResponse: Network error: refused");
  });
});
