// The notes template of a mode: the sections a meeting's notes are written in, with their
// defaults, the limit on their number, new sections and moving one to another's place.
export interface NoteSection {
  id: string;
  title: string;
  description: string;
  enabled: boolean;
}

export const maxNoteSections = 5;

export const defaultNoteSections: readonly NoteSection[] = [
  {
    id: "overview",
    title: "Overview",
    description: "Include any note-worthy points that were mentioned from the talk",
    enabled: true,
  },
  {
    id: "next_steps",
    title: "Next Steps",
    description: "Include any actionable that were mentioned in the call",
    enabled: false,
  },
];

export const freshDefaultSections = (): NoteSection[] => defaultNoteSections.map((s) => ({ ...s }));

// A new, switched-off section: its id is the time in milliseconds and six random base-36
// characters. `random` returns numbers in [0, 1).
export function newNoteSection(nowMs: number, random: () => number): NoteSection {
  const suffix = Array.from({ length: 6 }, () => Math.floor(random() * 36).toString(36)).join("");
  return {
    id: `section_${nowMs}_${suffix}`,
    title: "Section Title",
    description: "Instructions for BrisVale",
    enabled: false,
  };
}

// The list with the section at `from` moved to index `to`; out-of-range indexes leave it.
export function moveNoteSection(sections: readonly NoteSection[], from: number, to: number): NoteSection[] {
  const list = [...sections];
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const [moved] = list.splice(from, 1);
  if (moved !== undefined) list.splice(to, 0, moved);
  return list;
}

export const sameSections = (a: readonly NoteSection[], b: readonly NoteSection[]) =>
  a.length === b.length &&
  a.every((s, i) => {
    const o = b[i];
    return (
      o !== undefined &&
      s.id === o.id &&
      s.title === o.title &&
      s.description === o.description &&
      s.enabled === o.enabled
    );
  });
