// The back end's command rows (src/runtime/command_groups/*.h), read as text for
// tests: each command's name and the argument keys its router reads.
const groups = import.meta.glob<string>("../../../src/runtime/command_groups/*.h", {
  query: "?raw",
  import: "default",
  eager: true,
});

export function commandRows(): Map<string, string[]> {
  const rows = new Map<string, string[]>();
  for (const source of Object.values(groups)) {
    // Each row runs from its "ipc::sync<" or "ipc::async<" to the next one.
    const starts = [...source.matchAll(/ipc::(?:sync|async)<"([^"]+)"/g)];
    starts.forEach((start, i) => {
      const text = source.slice(start.index, starts[i + 1]?.index ?? source.length);
      rows.set(
        start[1] as string,
        [...text.matchAll(/ipc::key\("([^"]+)"\)/g)].map((m) => m[1] as string),
      );
    });
  }
  return rows;
}
