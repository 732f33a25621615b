// Reads the back end's command table (src/runtime/command_table.h): each row's command
// name and the argument keys its router reads.
import { readFileSync } from "node:fs";

export function readCommandTable(path) {
  const source = readFileSync(path, "utf8");
  const table = new Map();
  // Each row runs from its "ipc::sync<" or "ipc::async<" to the next one.
  const starts = [...source.matchAll(/ipc::(?:sync|async)<"([^"]+)"/g)];
  starts.forEach((start, i) => {
    const end = i + 1 < starts.length ? starts[i + 1].index : source.length;
    const text = source.slice(start.index, end);
    table.set(
      start[1],
      [...text.matchAll(/ipc::key\("([^"]+)"\)/g)].map((m) => m[1]),
    );
  });
  return table;
}

// The recorded invokes whose argument keys differ from what the router reads.
export function argumentMismatches(table, invokes) {
  const problems = new Set();
  for (const { cmd, args } of invokes) {
    const keys = table.get(cmd);
    if (keys === undefined) continue;
    const sent = Object.keys(args ?? {});
    const missing = keys.filter((key) => !sent.includes(key));
    const extra = sent.filter((key) => !keys.includes(key));
    if (missing.length > 0 || extra.length > 0) {
      problems.add(`${cmd}: missing [${missing.join(", ")}], unknown [${extra.join(", ")}]`);
    }
  }
  return [...problems];
}
