// Builds the interface's test bundle once for several harness runs, which serve it
// with --bundle <folder>:
//   node harness/build-bundle.mjs <folder>
/* global process, console */
import { buildTestBundle } from "./pages.mjs";

const out = process.argv[2];
if (out === undefined) {
  console.error("usage: node harness/build-bundle.mjs <folder>");
  process.exit(2);
}
buildTestBundle(out);
