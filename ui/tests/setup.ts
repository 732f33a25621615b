// Testing Library unmounts after each test only when the runner exposes globals; ours
// does not, so do it here. The files of a worker share one page environment
// (vite.config.ts): after each file, what a file may have changed globally goes back.
import { cleanup } from "@testing-library/react";
import { afterAll, afterEach, vi } from "vitest";

afterEach(() => {
  cleanup();
});

afterAll(() => {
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
