import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// `vite build` (mode "production") compiles the test transports out of the bundle;
// `vite build --mode test`, the dev server and Vitest keep them, still inert unless a
// test page asks for one (see src/bridge/test-transports.ts).
export default defineConfig(({ mode }) => ({
  plugins: [react()],
  define: {
    __BV_TEST_TRANSPORTS__: JSON.stringify(mode !== "production"),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Two documents: the interface's entry page and the script-free splash page.
    rollupOptions: {
      input: { index: "index.html", splash: "splash.html" },
    },
  },
  test: {
    environment: "happy-dom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["tests/setup.ts"],
    restoreMocks: true,
    // The test files of a worker share its page environment and module registry: a
    // fresh environment for every file was nine tenths of the run (about two seconds
    // a file on two cores). tests/setup.ts puts the shared globals back after each file.
    isolate: false,
  },
}));
