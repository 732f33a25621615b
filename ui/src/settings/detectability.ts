// Whether the assist windows show up in screen captures and recordings: the texts of the
// switch that turns it, and of the notice when the back end refuses the change.
export const detectabilityFailedId = "detectability-failed";
export const detectabilityFailedMs = 8000;

// The notice for a refused change to `wanted`; `error` is the back end's text, if any.
export function detectabilityFailure(wanted: boolean, error: string): { title: string; description: string } {
  const title = wanted ? "Couldn't make the app detectable" : "Couldn't hide the app from screen capture";
  const still = wanted
    ? "The app is still hidden from screen recordings."
    : "The app is still VISIBLE to screen recordings and screenshots.";
  return { title, description: error === "" ? still : `${still} ${error}` };
}

export const segmentTitle = (detectable: boolean): string =>
  detectable
    ? "The app is visible to screen capture and recordings"
    : "The app is hidden from screen capture and recordings";

// The pill's accessible label: what a click does.
export const pillLabel = (detectable: boolean): string =>
  detectable ? "Make app undetectable" : "Make app detectable";
