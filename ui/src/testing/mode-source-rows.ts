// Rows as the mode-file commands answer them, for the knowledge-source tests:
// a file with text and an indexed folder of the mode "m1", each overridable.

export const fileRow = (id: string, filename: string, o: Record<string, unknown> = {}) => ({
  id,
  modeId: "m1",
  filename,
  mime: "",
  sizeBytes: 10,
  charCount: 40,
  status: "ready",
  errorMessage: null,
  createdAt: 1,
  ...o,
});

export const folderRow = (id: string, dirPath: string, o: Record<string, unknown> = {}) => ({
  id,
  modeId: "m1",
  dirPath,
  fileCount: 4,
  status: "indexed",
  lastSyncedMs: 0,
  excluded: [],
  files: [],
  ...o,
});
