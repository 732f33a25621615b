// Installed in the assist bar's page through the probe: records, on the page's clock
// (Unix ms), when each final transcript line first shows, when the first speech frame
// (RMS of at least 400 in 16-bit units, the stand-in's own speech level) reached the page
// (the audio-ingest worker's reply carries when its batch was posted) and when the page
// first handed a speech frame to a WebSocket (the speech-to-text stream), and the state
// and status text of the bar. Reading `window.__bvLiveWatch.read()` answers all of it.
(() => {
  if (window.__bvLiveWatch !== undefined) return "already";
  const seen = new Map();
  const shown = [];
  const sends = [];
  const finals = () =>
    Array.from(document.querySelectorAll(".bv-transcript__row:not(.bv-transcript__row--partial)"));
  const look = () => {
    const now = Date.now();
    for (const li of finals()) {
      const body = li.querySelector(".bv-transcript__text")?.textContent ?? "";
      const tag = li.querySelector(".bv-transcript__tag")?.textContent ?? "";
      const key = `${tag}|${body}`;
      if (!seen.has(key)) {
        seen.set(key, now);
        shown.push({ tag, body, at: now });
      }
    }
  };
  new MutationObserver(look).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
  const speechLevel = 400;
  const speech = { arrivedAt: null, sentAt: null, capturedAt: null };
  // Runs of speech frames as they reached the page (a pause of 700 ms ends a run):
  // [first arrival, last arrival] on the Unix clock.
  const runs = [];
  const rms = (data) => {
    const buffer = data instanceof ArrayBuffer ? data : ArrayBuffer.isView(data) ? data.buffer : null;
    if (buffer === null) return 0;
    const offset = ArrayBuffer.isView(data) ? data.byteOffset : 0;
    const length = ArrayBuffer.isView(data) ? data.byteLength : buffer.byteLength;
    const samples = new Int16Array(buffer, offset, Math.floor(length / 2));
    let sum = 0;
    for (const v of samples) sum += v * v;
    return samples.length === 0 ? 0 : Math.sqrt(sum / samples.length);
  };
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data) {
    if (typeof data !== "string") {
      if (sends.length < 4) sends.push({ at: Date.now(), bytes: data.byteLength ?? data.size ?? 0 });
      if (speech.arrivedAt !== null && speech.sentAt === null && rms(data) >= speechLevel) speech.sentAt = Date.now();
    }
    return send.call(this, data);
  };
  // A posting time on the performance clock is moved to the Unix clock.
  const unixOf = (t) => (t > 1e12 ? t : Date.now() - (performance.now() - t));
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      this.addEventListener("message", (event) => {
        const reply = event.data;
        if (reply?.type !== "processed" || !reply.batch.frames.some((f) => f.rms >= speechLevel)) return;
        const at = unixOf(reply.telemetry.postedAt);
        if (speech.arrivedAt === null) {
          speech.arrivedAt = at;
          speech.capturedAt = reply.batch.frames.find((f) => f.rms >= speechLevel).timestamp;
        }
        const last = runs[runs.length - 1];
        if (last === undefined || at - last[1] > 700) runs.push([at, at]);
        else last[1] = at;
      });
    }
  };
  window.__bvLiveWatch = {
    read: () => {
      look();
      const main = document.querySelector(".bv-meeting");
      return {
        shown,
        sends,
        speech: { ...speech },
        runs,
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
      speech.arrivedAt = null;
      runs.length = 0;
      speech.sentAt = null;
    },
  };
  return "installed";
})();
