import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import type { Shell } from "../shell/shell";
import { ShellContext } from "../shell/ShellContext";
import { AnswerMarkdown } from "./AnswerMarkdown";

function fakeShell() {
  const invoke = vi.fn(() => Promise.resolve(null));
  const show = vi.fn(() => Promise.resolve());
  return { shell: { invoke, toaster: { show } } as unknown as Shell, invoke, show };
}

function renderIn(shell: Shell | undefined, node: ReactNode) {
  return render(<ShellContext.Provider value={shell}>{node}</ShellContext.Provider>);
}

function stubClipboard() {
  return vi.spyOn(navigator.clipboard, "writeText").mockResolvedValue(undefined);
}

describe("AnswerMarkdown", () => {
  it.each([
    ["inline math in backslash parentheses", "Area \\(x^2\\) here", ".katex"],
    ["display math in backslash brackets", "\\[\nx^2\n\\]", ".katex-display"],
    ["display math on a line of its own", "Then:\n\\[x^2\\]", ".katex-display"],
  ])("renders %s with KaTeX", (_, text, selector) => {
    const { container } = render(<AnswerMarkdown text={text} />);
    expect(container.querySelector(selector)).not.toBeNull();
    expect(container.textContent).not.toContain("\\(");
    expect(container.textContent).not.toContain("\\[");
  });

  it("drops a bare fence doubled before a labelled one", () => {
    const { container } = render(<AnswerMarkdown text={"Run:\n```\n```python\nprint(1)\n```\n```"} />);
    expect(container.querySelectorAll("pre")).toHaveLength(1);
    expect(container.querySelector(".bv-ans-code__language")?.textContent).toBe("python");
  });

  it("highlights code with a language and copies it", async () => {
    const writeText = stubClipboard();
    const onCopied = vi.fn();
    const { container } = render(<AnswerMarkdown text={"```js\nconst a = 1;\n```"} onCopied={onCopied} />);
    expect(container.querySelector(".hljs-keyword")?.textContent).toBe("const");
    fireEvent.click(screen.getByRole("button", { name: "Copy code" }));
    await waitFor(() => expect(onCopied).toHaveBeenCalledWith("Copied code to clipboard"));
    expect(writeText).toHaveBeenCalledWith("const a = 1;");
  });

  it("confirms a copy with a toast when no callback is given", async () => {
    stubClipboard();
    const { shell, show } = fakeShell();
    renderIn(shell, <AnswerMarkdown text={"```js\nx\n```"} />);
    fireEvent.click(screen.getByRole("button", { name: "Copy code" }));
    await waitFor(() => expect(show).toHaveBeenCalledWith("Copied code to clipboard", "", { variant: "success" }));
  });

  it("shows the speakable block of a speakable answer with its own copy action", async () => {
    const writeText = stubClipboard();
    const onCopied = vi.fn();
    const text = "Context.\n\nSay:\n```\nHello there\n```\n\nThen add:\n```\nLater\n```";
    const { container } = render(<AnswerMarkdown text={text} speakable onCopied={onCopied} />);
    const block = container.querySelector(".bv-ans-say");
    expect(block?.textContent).toContain("🎙️ Say this");
    expect(container.querySelector(".bv-ans-say__text")?.textContent).toBe("Hello there");
    expect(container.querySelector(".bv-ans-plain")?.textContent).toBe("Later");
    expect(container.querySelectorAll("pre")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Copy what to say" }));
    await waitFor(() => expect(onCopied).toHaveBeenCalledWith("Copied to clipboard"));
    expect(writeText).toHaveBeenCalledWith("Hello there");
  });

  it("shows unlabelled fences as code when the answer is not speakable", () => {
    const { container } = render(<AnswerMarkdown text={"Say:\n```\nHello there\n```"} />);
    expect(container.querySelector(".bv-ans-say")).toBeNull();
    expect(container.querySelector("pre")?.textContent).toBe("Hello there\n");
  });

  it.each([
    ["a data image", "![chart](data:image/png;base64,AAAA)", "data:image/png;base64,AAAA", ""],
    ["a blob image", "![chart](blob:brisvale-app://localhost/1)", "blob:brisvale-app://localhost/1", ""],
    ["a web image", "![chart](https://x.example/c.png)", null, "chart"],
    ["a web image without text", "![](https://x.example/c.png)", null, "[image]"],
  ])("shows %s as allowed", (_, text, src, shownText) => {
    const { container } = render(<AnswerMarkdown text={text} />);
    expect(container.querySelector("img")?.getAttribute("src") ?? null).toBe(src);
    expect(container.textContent).toBe(shownText);
  });

  it("opens a web link in the system browser", () => {
    const { shell, invoke } = fakeShell();
    renderIn(shell, <AnswerMarkdown text="See [the site](https://a.example/x)." />);
    fireEvent.click(screen.getByRole("link", { name: "the site" }));
    expect(invoke).toHaveBeenCalledWith("plugin:opener|open_url", { url: "https://a.example/x" });
  });

  it("opens nothing for a link that is not a web address", () => {
    const { shell, invoke } = fakeShell();
    renderIn(shell, <AnswerMarkdown text="See [this](javascript:alert(1))." />);
    fireEvent.click(screen.getByText("this"));
    expect(invoke).not.toHaveBeenCalled();
  });

  it("never renders raw HTML from the answer", () => {
    const { container } = render(<AnswerMarkdown text={'Hi <img src="x" onerror="boom()"><b>bold</b>'} />);
    expect(container.querySelector("img")).toBeNull();
    expect(container.querySelector("b")).toBeNull();
  });
});
