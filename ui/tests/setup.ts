// Testing Library unmounts after each test only when the runner exposes globals; ours
// does not, so do it here. The files of a worker share one page environment
// (vite.config.ts): after each file, what a file may have changed globally goes back.
import { cleanup } from "@testing-library/react";
import { afterAll, afterEach, vi } from "vitest";

afterEach(() => {
  cleanup();
});

// The page's address every file starts from: a click on a download link or another page
// navigates the shared page away (to about:blank), where history moves are refused.
const startAddress = window.location.href;

afterAll(() => {
  (window as unknown as { happyDOM?: { setURL(url: string): void } }).happyDOM?.setURL(startAddress);
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  localStorage.clear();
  sessionStorage.clear();
  document.head.innerHTML = "";
  document.body.innerHTML = "";
  document.documentElement.removeAttribute("class");
  document.documentElement.removeAttribute("style");
  document.documentElement.removeAttribute("data-theme");
});
