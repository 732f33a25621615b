import { afterEach, describe, expect, it } from "vitest";
import { installCopyHook } from "./copy-hook";

describe("the copy hook", () => {
  let stop = () => {};
  afterEach(() => {
    stop();
    document.body.innerHTML = "";
  });

  it("tells the back end after a clipboard write and after a copy of selected text only", async () => {
    let released = 0;
    const written: string[] = [];
    const clipboard = {
      writeText: (text: string) => {
        written.push(text);
        return Promise.resolve();
      },
    } as unknown as Clipboard;
    stop = installCopyHook({ release: () => released++, doc: document, clipboard });
    await clipboard.writeText("answer");
    expect(written).toEqual(["answer"]);
    expect(released).toBe(1);

    document.dispatchEvent(new Event("copy"));
    expect(released).toBe(1);

    document.body.innerHTML = "<p id='p'>Some meeting text</p>";
    const range = document.createRange();
    range.selectNodeContents(document.getElementById("p")!);
    window.getSelection()!.addRange(range);
    document.dispatchEvent(new Event("copy"));
    expect(released).toBe(2);
  });
});
