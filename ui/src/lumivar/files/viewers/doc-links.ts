// Links inside a rendered Word document: a link to an anchor scrolls the document, a web
// or mail link opens in the user's browser, and any other link is made inert.

const outside = /^(https?:|mailto:)/i;

export function fixLinks(root: HTMLElement, openUrl: (url: string) => void): void {
  for (const link of Array.from(root.querySelectorAll("a[href]"))) {
    const href = link.getAttribute("href") ?? "";
    if (href.startsWith("#") && href.length > 1) {
      const id = decodeURIComponent(href.slice(1));
      link.addEventListener("click", (event) => {
        event.preventDefault();
        const target = Array.from(root.querySelectorAll("[id], a[name]")).find(
          (node) => node.id === id || node.getAttribute("name") === id,
        );
        target?.scrollIntoView({ block: "start" });
      });
    } else if (outside.test(href)) {
      link.setAttribute("rel", "noopener noreferrer");
      link.addEventListener("click", (event) => {
        event.preventDefault();
        openUrl(href);
      });
    } else {
      link.removeAttribute("href");
    }
  }
}
