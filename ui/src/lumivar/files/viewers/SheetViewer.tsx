// Spreadsheets: one sheet at a time (buttons when there are several), as a grid with
// column letters and row numbers.
import { useState } from "react";
import type { FilesController } from "../controller";
import { columnLetters, cutNote, emptySheet } from "../sheet-grid";
import { viewerFailures } from "../viewer-kind";
import { readSheets } from "./sheets";
import { useLoaded } from "./use-loaded";
import { ViewerFailure } from "./ViewerFailure";

export function SheetViewer({ files, path }: { files: FilesController; path: string }) {
  const loaded = useLoaded(async () => readSheets(path, new Uint8Array(await files.readBytes(path))), path);
  const [index, setIndex] = useState(0);
  if (loaded.kind === "loading") return <p className="bv-files__muted">Loading...</p>;
  if (loaded.kind === "failed") return <ViewerFailure files={files} path={path} text={viewerFailures.sheet} />;
  const sheets = loaded.value;
  const sheet = sheets[Math.min(index, sheets.length - 1)];
  if (sheet === undefined) return <p className="bv-files__muted">{emptySheet}</p>;
  const note = cutNote(sheet);
  const width = sheet.rows[0]?.length ?? 0;
  return (
    <div className="bv-viewer__sheet">
      {sheets.length > 1 && (
        <div className="bv-viewer__tabs" role="tablist" aria-label="Sheets">
          {sheets.map((s, i) => (
            <button
              key={`${i}-${s.name}`}
              type="button"
              role="tab"
              aria-selected={s === sheet}
              className="bv-files__view"
              onClick={() => setIndex(i)}
            >
              {s.name}
            </button>
          ))}
        </div>
      )}
      {note !== undefined && <p className="bv-viewer__note">{note}</p>}
      {sheet.rows.length === 0 ? (
        <p className="bv-files__muted">{emptySheet}</p>
      ) : (
        <div className="bv-viewer__grid">
          <table aria-label={sheet.name}>
            <thead>
              <tr>
                <th />
                {Array.from({ length: width }, (_, c) => (
                  <th key={c} scope="col">
                    {columnLetters(c)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {sheet.rows.map((row, r) => (
                <tr key={r}>
                  <th scope="row">{r + 1}</th>
                  {row.map((cell, c) => (
                    <td key={c}>{cell}</td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </div>
  );
}
