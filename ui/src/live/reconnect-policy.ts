// When a lost speech-to-text connection is tried again. Normal closes (1000) and policy
// rejections (1008, 4000-4999, or a reason naming auth, session, forbidden or policy) end
// reconnecting for good. Otherwise five quick retries, then a slow probe that is not
// counted; after a probe the count starts again.

export type ReconnectMode = "lane" | "single";

export const maxReconnectAttempts = 5;
export const reconnectDelayMs = 1000;
export const reconnectProbeMs = 30_000;
export const laneProbeMs = 15_000;
export const laneRetryDelaysMs = [250, 1000, 2000, 4000, 8000];

export function isPolicyRejection(code: number, reason: string): boolean {
  return code === 1008 || (code >= 4000 && code <= 4999) || /auth|session|unauth|forbidden|policy/i.test(reason);
}

export type ReconnectDecision =
  { kind: "stop"; forGood: boolean } | { kind: "retry"; delayMs: number; attempt: number; probe: boolean };

// `attempts` is the count before this loss; `random` gives 0..1 for the lane jitter (±20 %).
export function decideReconnect(
  mode: ReconnectMode,
  code: number,
  reason: string,
  attempts: number,
  random: () => number,
): ReconnectDecision {
  const policy = isPolicyRejection(code, reason);
  if (code === 1000 || policy) return { kind: "stop", forGood: true };
  if (attempts >= maxReconnectAttempts) {
    return { kind: "retry", delayMs: mode === "lane" ? laneProbeMs : reconnectProbeMs, attempt: attempts, probe: true };
  }
  const attempt = attempts + 1;
  if (mode === "lane") {
    const base = laneRetryDelaysMs[attempt - 1] ?? 8000;
    return { kind: "retry", delayMs: Math.round(base * (0.8 + 0.4 * random())), attempt, probe: false };
  }
  return { kind: "retry", delayMs: Math.min(reconnectDelayMs * 2 ** (attempt - 1), 10_000), attempt, probe: false };
}
