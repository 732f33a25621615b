// The knowledge sources section of the mode editor, as the editor uses it: the attach
// menu's file count and upload state, attaching and creating files, and the section itself.
// Tests of the manager put a stand-in in place, so that they need no files or folders.
import type { JSX } from "react";
import type { ModeSources } from "../mode-sources";
import { KnowledgeSources as SourcesSection, maxModeFiles, useModeSources as useSources } from "../mode-sources";

export { maxModeFiles };
export type { ModeSources };

export interface SourcesParts {
  useModeSources: (modeId: string | undefined) => ModeSources;
  KnowledgeSources: (props: { sources: ModeSources }) => JSX.Element;
}

const real: SourcesParts = { useModeSources: useSources, KnowledgeSources: SourcesSection };
let current = real;

// Puts `parts` in place of the real section (null: the real one again).
export function replaceSources(parts: SourcesParts | null): void {
  current = parts ?? real;
}

export function useModeSources(modeId: string | undefined): ModeSources {
  return current.useModeSources(modeId);
}

export function KnowledgeSources(props: { sources: ModeSources }): JSX.Element {
  const Section = current.KnowledgeSources;
  return <Section {...props} />;
}
