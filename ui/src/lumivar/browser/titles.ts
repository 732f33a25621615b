// The title a browser tab is shown with: the page's own title when it has one, else the
// host of its address without a leading "www.", else "New tab".

export const untitled = "New tab";

export function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return "";
  }
}

export function shownTitle(tab: { title: string; url: string }): string {
  const title = tab.title.trim();
  if (title !== "") return title;
  const host = hostOf(tab.url.trim()).replace(/^www\./i, "");
  return host !== "" ? host : untitled;
}
