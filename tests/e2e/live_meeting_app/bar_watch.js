// Installed in the assist bar's page through the probe: records, on the page's clock
// (Unix ms), when each final transcript line first shows and when the page hands its
// first binary frame to a WebSocket (the speech-to-text stream), and the state and
// status text of the bar. Reading `window.__bvLiveWatch.read()` answers all of it.
(() => {
  if (window.__bvLiveWatch !== undefined) return "already";
  const seen = new Map();
  const shown = [];
  const sends = [];
  const finals = () => Array.from(document.querySelectorAll(".bv-meeting__line:not(.bv-meeting__line--partial)"));
  const look = () => {
    const now = Date.now();
    for (const li of finals()) {
      const body = li.querySelector(".bv-meeting__text")?.textContent ?? "";
      const tag = li.querySelector(".bv-meeting__tag")?.textContent ?? "";
      const key = `${tag}|${body}`;
      if (!seen.has(key)) {
        seen.set(key, now);
        shown.push({ tag, body, at: now });
      }
    }
  };
  new MutationObserver(look).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data !== "string" && sends.length < 4) sends.push({ at: Date.now(), bytes: data.byteLength ?? data.size ?? 0 });
    return send.call(this, data);
  };
  window.__bvLiveWatch = {
    read: () => {
      look();
      const main = document.querySelector(".bv-meeting");
      return {
        shown,
        sends,
        phase: main?.getAttribute("data-phase") ?? null,
        status: document.querySelector(".bv-meeting__status")?.textContent ?? null,
        error: document.querySelector(".bv-meeting__error")?.textContent ?? null,
        visible: document.visibilityState,
      };
    },
    reset: () => {
      seen.clear();
      shown.length = 0;
      sends.length = 0;
    },
  };
  return "installed";
})();
