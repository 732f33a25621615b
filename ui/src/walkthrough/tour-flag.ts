// The body class the walkthrough sets while a tour runs; screens it points into read it
// (the modes manager keeps its dialog open, the assist bar keeps its panel open).
export const tourBodyClass = "bv-tour-active";

export const tourRunning = (): boolean => document.body.classList.contains(tourBodyClass);
