// Watches the page area element while the section is shown: its rectangle, measured once
// per animation frame after anything that may have moved or resized it (its own size, the
// window's size, layout changes anywhere in the page, transitions, scrolling), and what
// lies around it (the panel folding away, popovers and dialogs opening). Returns the
// teardown.
import { AreaTracker } from "./area";
import type { BrowserController } from "./controller";
import { overlayOpen, panelOpen, watchedAttributes } from "./overlays";

export function watchPageArea(box: HTMLElement, browser: BrowserController): () => void {
  const tracker = new AreaTracker({
    measure: () => (box.isConnected ? box.getBoundingClientRect() : null),
    requestFrame: (callback) => requestAnimationFrame(() => callback()),
    cancelFrame: (handle) => cancelAnimationFrame(handle as number),
    onArea: (area) => browser.setArea(area),
  });
  const changed = () => {
    browser.setSurroundings({ panelOpen: panelOpen(box), overlayOpen: overlayOpen(document) });
    tracker.schedule();
  };
  const resized = typeof ResizeObserver === "undefined" ? undefined : new ResizeObserver(changed);
  resized?.observe(box);
  const mutations = new MutationObserver(changed);
  mutations.observe(document.body, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: watchedAttributes,
  });
  window.addEventListener("resize", changed);
  document.addEventListener("scroll", changed, true);
  document.addEventListener("transitionend", changed, true);
  document.addEventListener("animationend", changed, true);
  changed();
  return () => {
    tracker.stop();
    resized?.disconnect();
    mutations.disconnect();
    window.removeEventListener("resize", changed);
    document.removeEventListener("scroll", changed, true);
    document.removeEventListener("transitionend", changed, true);
    document.removeEventListener("animationend", changed, true);
  };
}
