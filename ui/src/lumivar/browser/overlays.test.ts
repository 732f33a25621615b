import { afterEach, describe, expect, it } from "vitest";
import { overlayOpen, panelOpen } from "./overlays";

afterEach(() => {
  document.body.innerHTML = "";
});

function page(html: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  document.body.append(root);
  return root;
}

describe("overlayOpen", () => {
  it.each([
    ["nothing floating", `<div class="bv-web__page"></div>`, false],
    ["an open menu", `<div role="menu"><button role="menuitem">New shell</button></div>`, true],
    ["an open dialog", `<div role="dialog" data-state="open">Edit</div>`, true],
    ["an alert dialog", `<div role="alertdialog">Delete?</div>`, true],
    ["a floating select list", `<div data-radix-popper-content-wrapper><div role="listbox"></div></div>`, true],
    ["a dialog that is closing", `<div role="dialog" data-state="closed">Edit</div>`, false],
    ["a menu inside a closed popover", `<div data-state="closed"><div role="menu"></div></div>`, false],
    ["a hidden menu", `<div hidden><div role="menu"></div></div>`, false],
    [
      "a tooltip",
      `<div data-radix-popper-content-wrapper><div data-state="delayed-open">Tip<span role="tooltip">Tip</span></div></div>`,
      false,
    ],
    ["a tooltip beside an open menu", `<span role="tooltip">Tip</span><div role="menu"></div>`, true],
  ])("with %s: %s", (_case, html, open) => {
    page(html);
    expect(overlayOpen(document)).toBe(open);
  });
});

describe("panelOpen", () => {
  it("is open for an area in the page with no closed popover around it", () => {
    const root = page(`<section data-state="open"><div class="area"></div></section>`);
    expect(panelOpen(root.querySelector(".area"))).toBe(true);
  });

  it.each([
    ["a closed popover", `<section data-state="closed"><div class="area"></div></section>`],
    ["a hidden panel", `<section hidden><div class="area"></div></section>`],
  ])("is closed inside %s", (_case, html) => {
    const root = page(html);
    expect(panelOpen(root.querySelector(".area"))).toBe(false);
  });

  it("is closed for an area that left the page, or none", () => {
    expect(panelOpen(document.createElement("div"))).toBe(false);
    expect(panelOpen(null)).toBe(false);
  });
});
