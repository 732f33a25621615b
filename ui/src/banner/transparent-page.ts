// The banner window shows only its card: the page, its body and the root element are made
// transparent (the body without margin or scrolling) while the banner is mounted, and get
// their own styles back when it goes.

type Layer = "page" | "body" | "root";

const settings: readonly [Layer, string, string][] = [
  ["page", "background", "transparent"],
  ["body", "background", "transparent"],
  ["body", "margin", "0"],
  ["body", "overflow", "hidden"],
  ["root", "background", "transparent"],
];

// Applies the transparent styles to `doc` (the root is the element with id "root");
// answers the function that restores what was there.
export function makePageTransparent(doc: Document): () => void {
  const target = (layer: Layer): HTMLElement | null =>
    layer === "root" ? doc.getElementById("root") : layer === "body" ? doc.body : doc.documentElement;
  const saved = settings.map(([layer, property, value]) => {
    const element = target(layer);
    const before = element?.style.getPropertyValue(property) ?? "";
    element?.style.setProperty(property, value);
    return { element, property, before };
  });
  return () => {
    for (const { element, property, before } of saved) {
      if (before === "") element?.style.removeProperty(property);
      else element?.style.setProperty(property, before);
    }
  };
}
