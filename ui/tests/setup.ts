// Testing Library unmounts after each test only when the runner exposes globals; ours
// does not, so do it here.
import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

afterEach(() => {
  cleanup();
});
