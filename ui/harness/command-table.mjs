// Reads the back end's command rows (the headers of src/runtime/command_groups/): each
// row's command name and the argument keys its router reads.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

export function readCommandTable(folder) {
  const table = new Map();
  for (const name of readdirSync(folder).filter((n) => n.endsWith(".h"))) {
    readRows(readFileSync(join(folder, name), "utf8"), table);
  }
  return table;
}

function readRows(source, table) {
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

// The recorded invokes that send argument keys the router does not read (it ignores
// them, so a misspelt key would go unnoticed). Whether every key a command needs is
// present, and of its type, is checked by reading the recorded calls against the
// real table (tests/runtime/recorded_invokes_test.cpp), which knows the optional ones.
export function argumentMismatches(table, invokes) {
  const problems = new Set();
  for (const { cmd, args } of invokes) {
    const keys = table.get(cmd);
    if (keys === undefined) continue;
    const extra = Object.keys(args ?? {}).filter((key) => !keys.includes(key));
    if (extra.length > 0) problems.add(`${cmd}: unknown [${extra.join(", ")}]`);
  }
  return [...problems];
}
