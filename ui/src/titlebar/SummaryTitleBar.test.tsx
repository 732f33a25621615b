import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ShellContext } from "../shell/ShellContext";
import { ThemeProvider } from "../shell/ThemeProvider";
import { AppStateProvider } from "../state/AppStateProvider";
import { testShell } from "../test-shell";
import { indexKey } from "./history-nav";
import { SummaryTitleBar } from "./SummaryTitleBar";
import { modesFlag, openModesEvent } from "./UserMenu";

const ada = { id: "u1", name: "Ada Lovelace", email: "ada@example.com", avatar_url: null };
const row = (id: string, title: string, updatedAt: number) => ({ id, title, updatedAt, createdAt: 1, summary: "" });
const hit = (id: string, title: string, snippet = "", fields: Record<string, unknown> = {}) => ({
  conversationId: id,
  title,
  updatedAt: 1_700_000_000_000,
  snippet,
  score: 0,
  matchType: "keyword",
  ...fields,
});

function mount(answers: Record<string, unknown> = {}) {
  const t = testShell("summary", {
    get_current_user: ada,
    get_backend_url: "https://api.brisvale.example",
    "plugin:event|emit": null,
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
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
const type = (box: HTMLElement, value: string) => act(() => fireEvent.change(box, { target: { value } }));

describe("the summary window's title bar", () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    history.replaceState(null, "", "/summary");
  });
  afterEach(() => vi.useRealTimers());

  it("shows only the logo and navigation while nobody is signed in", async () => {
    const t = mount({ get_current_user: null });
    await waitFor(() => expect(t.fake.invokesOf("get_current_user")).toHaveLength(1));
    await act(() => Promise.resolve());
    expect(screen.getByRole("button", { name: "Meetings" })).toBeTruthy();
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(screen.queryByRole("button", { name: "Account menu" })).toBeNull();
  });

  it("loads the meetings list once, on the first focus, and lists the recent ones", async () => {
    const t = mount({
      db_get_conversation_summaries: [row("a", "Budget review", 10), row("b", "", 30), row("c", "Retro", 20)],
    });
    const box = await searchBox();
    expect(t.fake.invokesOf("db_get_conversation_summaries")).toHaveLength(0);
    act(() => box.focus());
    const recent = await screen.findByRole("region", { name: "Recent meetings" });
    await within(recent).findByText("Untitled meeting");
    const titles = within(recent)
      .getAllByRole("button")
      .map((b) => b.querySelector(".bv-tb-result__title")?.textContent);
    expect(titles).toEqual(["Untitled meeting", "Retro", "Budget review"]);
    act(() => box.blur());
    act(() => box.focus());
    expect(t.fake.invokesOf("db_get_conversation_summaries")).toHaveLength(1);
    expect(within(screen.getByRole("region", { name: "Go to" })).getAllByRole("button")).toHaveLength(9);
  });

  it("says what it searches with an empty list and an empty box", async () => {
    mount({ db_get_conversation_summaries: [] });
    const box = await searchBox();
    act(() => box.focus());
    expect(await screen.findByText("Search meetings, settings, and more")).toBeTruthy();
  });

  it("closes the dropdown on Escape, from the box or a result, and on a click outside", async () => {
    mount({ db_get_conversation_summaries: [row("a", "Budget review", 10)] });
    const box = await searchBox();
    const dropdown = () => screen.queryByRole("region", { name: "Recent meetings" });
    act(() => box.focus());
    fireEvent.keyDown(box, { key: "Escape" });
    expect(dropdown()).toBeNull();
    expect(document.activeElement).not.toBe(box);

    act(() => box.focus());
    fireEvent.keyDown(await screen.findByRole("button", { name: /Budget review/ }), { key: "Escape" });
    expect(dropdown()).toBeNull();

    act(() => box.focus());
    fireEvent.pointerDown(within(dropdown() as HTMLElement).getByRole("button", { name: /Budget review/ }));
    expect(dropdown()).not.toBeNull();
    fireEvent.pointerDown(document.body);
    expect(dropdown()).toBeNull();
  });

  it("waits for typing to pause 300 ms, then runs both searches with limit 8", async () => {
    const t = mount({ db_get_conversation_summaries: [] });
    const box = await searchBox();
    vi.useFakeTimers();
    act(() => box.focus());
    await type(box, "bud");
    await act(() => vi.advanceTimersByTimeAsync(200));
    await type(box, "budget");
    expect(screen.getByRole("status").textContent).toBe("Searching…");
    expect(screen.getByRole("heading", { name: "Our meeting records" })).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(t.fake.invokesOf("search_meetings_keyword")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(t.fake.invokesOf("search_meetings_keyword").map((i) => i.args)).toEqual([{ query: "budget", limit: 8 }]);
    expect(t.fake.invokesOf("search_meetings_semantic").map((i) => i.args)).toEqual([{ query: "budget", limit: 8 }]);

    t.fake.invokesOf("search_meetings_keyword")[0]?.resolve([]);
    t.fake.invokesOf("search_meetings_semantic")[0]?.reject("model not loaded");
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await flush();
    expect(screen.getByRole("status").textContent).toBe('No results for "budget"');
  });

  it("searches by keyword only while a meeting is live", async () => {
    const t = mount({ db_get_conversation_summaries: [] });
    const box = await searchBox();
    act(() => t.fake.sendEvent("meeting-state-changed", { active: true }));
    vi.useFakeTimers();
    act(() => box.focus());
    await type(box, "budget");
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(t.fake.invokesOf("search_meetings_keyword")).toHaveLength(1);
    expect(t.fake.invokesOf("search_meetings_semantic")).toHaveLength(0);
  });

  it("drops an older answer that arrives after a newer one", async () => {
    const t = mount({ db_get_conversation_summaries: [] });
    const box = await searchBox();
    vi.useFakeTimers();
    act(() => box.focus());
    await type(box, "plan");
    await act(() => vi.advanceTimersByTimeAsync(300));
    await type(box, "planning");
    await act(() => vi.advanceTimersByTimeAsync(300));
    const [older, newer] = t.fake.invokesOf("search_meetings_keyword");
    for (const semantic of t.fake.invokesOf("search_meetings_semantic")) semantic.resolve([]);
    newer?.resolve([hit("new", "Planning week")]);
    await flush();
    older?.resolve([hit("old", "Plan B")]);
    await flush();
    const records = screen.getByRole("region", { name: "Our meeting records" });
    expect(
      within(records)
        .getAllByRole("button")
        .map((b) => b.querySelector(".bv-tb-result__title")?.textContent),
    ).toEqual(["Planning week"]);
  });

  it("shows snippets with speaker names and the query marked, and appends matching titles", async () => {
    const t = mount({
      db_get_conversation_summaries: [row("c2", "Budget planning", 5), row("c1", "Quarterly budget", 9)],
      db_get_speaker_names: { c1: "Grace Hopper" },
    });
    const box = await searchBox();
    vi.useFakeTimers();
    act(() => box.focus());
    await flush();
    await type(box, "budget");
    await act(() => vi.advanceTimersByTimeAsync(300));
    t.fake.invokesOf("search_meetings_semantic")[0]?.resolve([]);
    t.fake
      .invokesOf("search_meetings_keyword")[0]
      ?.resolve([hit("c1", "Quarterly budget", "[Speaker] cut the budget [Mic] agreed [R12] ok")]);
    await flush();
    await flush();

    expect(t.fake.invokesOf("db_get_speaker_names").map((i) => i.args)).toEqual([{ conversationIds: ["c1"] }]);
    const results = within(screen.getByRole("region", { name: "Our meeting records" })).getAllByRole("button");
    expect(results.map((b) => b.querySelector(".bv-tb-result__title")?.textContent)).toEqual([
      "Quarterly budget",
      "Budget planning",
    ]);
    const snippet = results[0]?.querySelector(".bv-tb-result__snippet");
    expect(snippet?.textContent).toBe("Grace Hopper cut the budget Ada Lovelace agreed Speaker 12 ok");
    expect([...(snippet?.querySelectorAll("mark") ?? [])].map((m) => m.textContent)).toEqual(["budget"]);
    expect(snippet?.innerHTML).not.toContain("[Speaker]");
  });

  it("opens a chosen meeting and lets the router follow", async () => {
    mount({ db_get_conversation_summaries: [row("c9", "Design crit", 3)] });
    const box = await searchBox();
    const popped: unknown[] = [];
    const onPop = (event: PopStateEvent) => popped.push(event.state);
    window.addEventListener("popstate", onPop);
    act(() => box.focus());
    fireEvent.click(await screen.findByRole("button", { name: /Design crit/ }));
    window.removeEventListener("popstate", onPop);
    expect(`${location.pathname}${location.search}`).toBe("/summary/chat?conversationId=c9");
    expect(popped).toEqual([expect.objectContaining({ [indexKey]: 1 })]);
    expect(screen.queryByRole("region", { name: "Recent meetings" })).toBeNull();
  });

  it("enables back and forward as the history moves", async () => {
    mount({ db_get_conversation_summaries: [] });
    const box = await searchBox();
    const back = screen.getByRole("button", { name: "Back" });
    const forward = screen.getByRole("button", { name: "Forward" });
    const enabled = () => ({ back: !back.hasAttribute("disabled"), forward: !forward.hasAttribute("disabled") });
    expect(enabled()).toEqual({ back: false, forward: false });

    act(() => box.focus());
    await type(box, "settings");
    const goTo = screen.getByRole("region", { name: "Go to" });
    expect(
      within(goTo)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Settings"]);
    act(() => within(goTo).getByRole("button", { name: "Settings" }).click());
    expect(location.pathname).toBe("/settings");
    expect(enabled()).toEqual({ back: true, forward: false });

    act(() => back.click());
    expect(location.pathname).toBe("/summary");
    expect(enabled()).toEqual({ back: false, forward: true });
    act(() => forward.click());
    expect(location.pathname).toBe("/settings");
    expect(enabled()).toEqual({ back: true, forward: false });

    act(() => screen.getByRole("button", { name: "Meetings" }).click());
    expect(location.pathname).toBe("/summary");
    expect(enabled()).toEqual({ back: false, forward: false });
  });

  it("focuses and selects the box on Ctrl+K and on Cmd+K", async () => {
    mount({ db_get_conversation_summaries: [] });
    const box = (await searchBox()) as HTMLInputElement;
    await type(box, "hello");
    for (const modifier of [{ ctrlKey: true }, { metaKey: true }]) {
      act(() => box.blur());
      fireEvent.keyDown(window, { key: "k", ...modifier });
      expect(document.activeElement).toBe(box);
      expect([box.selectionStart, box.selectionEnd]).toEqual([0, 5]);
    }
  });

  it("refreshes the profile when the window gains focus, at most once every 30 s", async () => {
    const t = mount();
    await searchBox();
    vi.useFakeTimers();
    const focus = () =>
      act(() => {
        window.dispatchEvent(new Event("focus"));
      });
    focus();
    focus();
    expect(t.fake.invokesOf("refresh_user_profile")).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    focus();
    expect(t.fake.invokesOf("refresh_user_profile")).toHaveLength(2);
  });
});

describe("the user menu", () => {
  beforeEach(() => {
    localStorage.clear();
    sessionStorage.clear();
    history.replaceState(null, "", "/summary");
  });

  async function openMenu() {
    const trigger = await screen.findByRole("button", { name: "Account menu" });
    act(() => {
      trigger.focus();
      fireEvent.keyDown(trigger, { key: "Enter" });
    });
    return screen.findByRole("menu");
  }

  it("shows the profile with the environment badge and the Dark Mode switch", async () => {
    localStorage.setItem("theme", "light");
    mount({ get_backend_url: "https://api-dev.brisvale.example/" });
    const menu = await openMenu();
    expect(within(menu).getByText("Ada Lovelace")).toBeTruthy();
    expect(within(menu).getByText("ada@example.com")).toBeTruthy();
    expect(await within(menu).findByText("DEV")).toBeTruthy();
    expect(within(menu).getAllByText("AL").length).toBeGreaterThan(0);

    const dark = within(menu).getByRole("menuitemcheckbox", { name: "Dark Mode" });
    expect(dark.getAttribute("aria-checked")).toBe("false");
    act(() => dark.click());
    expect(localStorage.getItem("theme")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    expect(within(menu).getByRole("menuitemcheckbox", { name: "Dark Mode" }).getAttribute("aria-checked")).toBe("true");
    act(() => within(menu).getByRole("menuitemcheckbox", { name: "Dark Mode" }).click());
    expect(localStorage.getItem("theme")).toBe("light");

    fireEvent.keyDown(menu, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
  });

  it.each([
    ["https://api.brisvale.example", null],
    ["http://127.0.0.1:8080", "LOCAL"],
  ])("with the back end at %j shows the badge %j", async (address, badge) => {
    mount({ get_backend_url: address });
    const menu = await openMenu();
    await waitFor(() => expect(menu.querySelector(".bv-tb-env")?.textContent ?? null).toBe(badge));
  });

  it("opens the profile from the profile row and the general settings from Settings", async () => {
    mount();
    const item = within(await openMenu()).getByRole("menuitem", { name: /Ada Lovelace/ });
    act(() => item.click());
    expect(location.pathname).toBe("/profile");
    await waitFor(() => expect(screen.queryByRole("menu")).toBeNull());
    const settings = within(await openMenu()).getByRole("menuitem", { name: "Settings" });
    act(() => settings.click());
    expect(location.pathname).toBe("/settings");
  });

  it("opens the modes manager at once on the meetings page", async () => {
    mount();
    const heard = vi.fn();
    window.addEventListener(openModesEvent, heard);
    const item = within(await openMenu()).getByRole("menuitem", { name: "Manage Modes" });
    act(() => item.click());
    window.removeEventListener(openModesEvent, heard);
    expect(heard).toHaveBeenCalledTimes(1);
    expect(sessionStorage.getItem(modesFlag)).toBeNull();
    expect(location.pathname).toBe("/summary");
  });

  it("elsewhere leaves the flag for the meetings page and goes there", async () => {
    history.replaceState(null, "", "/audio");
    mount();
    const heard = vi.fn();
    window.addEventListener(openModesEvent, heard);
    const item = within(await openMenu()).getByRole("menuitem", { name: "Manage Modes" });
    act(() => item.click());
    window.removeEventListener(openModesEvent, heard);
    expect(heard).not.toHaveBeenCalled();
    expect(sessionStorage.getItem(modesFlag)).toBe("1");
    expect(location.pathname).toBe("/summary");
  });

  it("shows a picture kept on the back end through a data address", async () => {
    const t = mount({
      get_current_user: { ...ada, avatar_url: "/media/avatars/u1.png" },
      get_backend_url: "https://api.brisvale.example/",
      fetch_image_as_base64: "data:image/png;base64,AAAA",
    });
    const trigger = await screen.findByRole("button", { name: "Account menu" });
    await waitFor(() => expect(trigger.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA"));
    expect(t.fake.invokesOf("fetch_image_as_base64").map((i) => i.args)).toEqual([
      { url: "https://api.brisvale.example/media/avatars/u1.png" },
    ]);
  });

  it("falls back to the initials when the picture cannot be fetched", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const t = mount({ get_current_user: { ...ada, avatar_url: "/media/avatars/u1.png" } });
    t.fake.handle("fetch_image_as_base64", () => Promise.reject("HTTP 404"));
    const trigger = await screen.findByRole("button", { name: "Account menu" });
    await waitFor(() => expect(console.warn).toHaveBeenCalled());
    expect(trigger.querySelector("img")).toBeNull();
    expect(trigger.textContent).toBe("AL");
  });
});
