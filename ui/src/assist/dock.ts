// The assist bar's dock offset: how far the cluster is translated inside its window where
// the window itself could not move further, and whether the cluster rests on the screen's
// bottom margin. The page shows the offset through the CSS variable "--bv-dock-transform"
// and announces docking with "brisvale:assist-bar-docked" {docked}.
import { noOffset, offsetTransform, type Offset } from "./snap";

export const dockTransformVariable = "--bv-dock-transform";
export const dockedEvent = "brisvale:assist-bar-docked";

export interface DockOutput {
  setTransform(value: string): void;
  announceDocked(docked: boolean): void;
}

export class DockState {
  readonly #out: DockOutput;
  #offset: Offset = noOffset;
  #docked = false;

  constructor(out: DockOutput) {
    this.#out = out;
    out.setTransform(offsetTransform(noOffset));
  }

  get offset(): Offset {
    return this.#offset;
  }

  get docked(): boolean {
    return this.#docked;
  }

  set(offset: Offset, docked: boolean): void {
    if (offsetTransform(offset) !== offsetTransform(this.#offset)) this.#out.setTransform(offsetTransform(offset));
    this.#offset = offset;
    if (docked !== this.#docked) {
      this.#docked = docked;
      this.#out.announceDocked(docked);
    }
  }

  // A resize folds the offset into the window's place; the cluster is then untranslated.
  clearOffset(): void {
    this.set(noOffset, this.#docked);
  }
}
