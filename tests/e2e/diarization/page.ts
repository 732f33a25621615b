// The live speaker timeline page: the interface's real bridge over the WebSocket test
// transport, listening for "diarization-timeline" through the application's router in
// diarization_e2e_host. The driver waits for window.__timeline.listening, has the host
// play its scripted stream, then calls window.__timeline.check and reads the checks.
import { activeBridge, listen } from "../../../ui/src/bridge";

interface Check {
  name: string;
  ok: boolean;
  detail: string;
}

type TimelineRecord = Record<string, unknown>;

// The scripted stream: frames 32 ms apart from t0; turns of 90 speech frames and 12
// silent ones, voices 1, 2, 3 in turn, six rounds.
const t0 = 1_000_000;
const turnMs = 102 * 32;
const turns = 18;

const received: TimelineRecord[] = [];

function waitFor(
  done: () => boolean,
  what: string,
  ms = 20_000,
): Promise<void> {
  const start = Date.now();
  return new Promise((resolve, reject) => {
    const poll = () => {
      if (done()) resolve();
      else if (Date.now() - start > ms)
        reject(new Error(`timed out waiting for ${what}`));
      else setTimeout(poll, 10);
    };
    poll();
  });
}

const isSegment = (r: TimelineRecord) => typeof r["seg_id"] === "number";
const turnOf = (r: TimelineRecord) =>
  Math.floor(((r["start_ms"] as number) - t0) / turnMs);

async function start(): Promise<Check[]> {
  const checks: Check[] = [];
  const bridge = activeBridge();
  await waitFor(() => bridge.readiness() !== "connecting", "the socket");
  checks.push({
    name: "the WebSocket transport is ready",
    ok: bridge.readiness() === "ready",
    detail: bridge.readiness(),
  });
  await listen("diarization-timeline", (event) => {
    received.push(event.payload as TimelineRecord);
  });
  timeline.listening = true;
  return checks;
}

async function check(): Promise<Check[]> {
  const checks: Check[] = [];
  const add = (name: string, ok: boolean, detail: unknown) =>
    checks.push({ name, ok, detail: JSON.stringify(detail) ?? "undefined" });

  const lastTurnHeard = () =>
    received.some((r) => isSegment(r) && turnOf(r) === turns - 1);
  await waitFor(lastTurnHeard, "the last turn's segment").catch(
    () => undefined,
  );
  add("the last turn's segment arrives", lastTurnHeard(), received.length);

  const unsorted = received.filter((r) => {
    const keys = Object.keys(r);
    return JSON.stringify(keys) !== JSON.stringify([...keys].sort());
  });
  add(
    "every record carries its keys in ascending order",
    unsorted.length === 0,
    unsorted.slice(0, 2),
  );

  const unknown = received.filter(
    (r) =>
      !isSegment(r) &&
      r["revision"] !== true &&
      typeof r["action"] !== "string",
  );
  add(
    "every record is a segment, a revision or an alias record",
    unknown.length === 0,
    unknown.slice(0, 2),
  );

  const segments = received.filter(isSegment);
  const ids = segments.map((r) => r["seg_id"] as number);
  add(
    "segment records come once each, in order",
    ids.length > 0 && ids.every((id, i) => id === i + 1),
    ids,
  );
  const starts = segments.map((r) => r["start_ms"] as number);
  add(
    "segments follow the audio clock",
    starts.every((s, i) => i === 0 || s > (starts[i - 1] ?? 0)) &&
      (starts[0] ?? 0) >= t0,
    starts,
  );

  const labels = new Set(
    segments.map((r) => r["cluster_id"] as string).filter((id) => id !== ""),
  );
  add(
    "the three voices are R1, R2 and R3",
    JSON.stringify([...labels].sort()) === JSON.stringify(["R1", "R2", "R3"]),
    [...labels],
  );

  // From the fourth round on, each voice keeps one label of its own.
  const late = new Map<number, Set<string>>();
  for (const r of segments) {
    const turn = turnOf(r);
    const id = r["cluster_id"] as string;
    if (turn < 9 || id === "") continue;
    const voice = turn % 3;
    const seen = late.get(voice) ?? new Set<string>();
    seen.add(id);
    late.set(voice, seen);
  }
  const perVoice = [...late.values()].map((s) => [...s]);
  add(
    "each voice keeps one label of its own",
    late.size === 3 &&
      perVoice.every((s) => s.length === 1) &&
      new Set(perVoice.flat()).size === 3,
    perVoice,
  );
  return checks;
}

const timeline = { listening: false, start, check };
(window as unknown as { __timeline: typeof timeline }).__timeline = timeline;
