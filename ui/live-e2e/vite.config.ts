import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

// The live transcription test page, built from this folder. The
// driver passes --outDir.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "./",
  define: {
    __BV_TEST_TRANSPORTS__: JSON.stringify(true),
  },
  logLevel: "warn",
  build: {
    emptyOutDir: true,
  },
});
