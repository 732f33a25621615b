// Reading what agent programs print: escape sequences taken out, a rejected sign-in
// recognised in a tab's newest output, and the last line worth showing when a sign-in
// program stopped.

// CSI sequences (colours, cursor moves), OSC sequences (titles, links; ended by BEL or
// ESC \), other two-byte escapes, and the control characters other than tab and line ends.
const escapes =
  // eslint-disable-next-line no-control-regex
  /\x1b\[[0-?]*[ -/]*[@-~]|\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[@-Z\\-_]|[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]/g;

export const stripEscapes = (text: string): string => text.replace(escapes, "");

export const rejectionWindowChars = 400;

// Log lines of the programs themselves ("[2025-01-02T10:00:00Z] ERROR ...", "[auth] retry")
// name old failures; they are not what the user sees now.
const logLine = /^\s*\[[^\]\s][^\]]*\]/;

const keyOrSignIn: readonly RegExp[] = [
  /incorrect api key provided/i,
  /unexpected status 401 unauthorized/i,
  /invalid api key.{0,40}\/login/i,
  /invalid x-api-key/i,
  /api error: 401/i,
  /authentication_error/i,
];

const expired = /oauth token (?:has )?expired/i;
const noKey = /no api key found for the selected model/i;

// Why the agent's sign-in failed, from the last 400 characters of its tab's output; none
// when the output shows no rejection. `usesKey`: the agent runs on a saved API key.
export function rejectionReason(output: string, usesKey: boolean): string | undefined {
  const recent = stripEscapes(output).replaceAll("\r\n", "\n").replaceAll("\r", "\n").slice(-rejectionWindowChars);
  const text = recent
    .split("\n")
    .filter((line) => !logLine.test(line))
    .join("\n");
  if (keyOrSignIn.some((pattern) => pattern.test(text)))
    return usesKey ? "the API key was rejected" : "the sign-in was rejected";
  if (expired.test(text)) return "the sign-in has expired";
  if (noKey.test(text)) return "no sign-in was found";
  return undefined;
}

export const tailLineChars = 140;

// A shell prompt left on the last line: "ana@box:~$", "bash-5.2$ ", "% ", "❯", "PS C:\>".
const prompt = /^(?:\S*[@:]\S*\s*[$#%>❯]|[\w.-]*[$#%>❯]|PS [^>]*>)\s*$/u;

// The last line of a tab's output that says something: at least 4 characters, not a shell
// prompt and not "^C", cut to 140 characters with "…"; none when there is no such line.
export function lastMeaningfulLine(tail: string): string | undefined {
  const lines = stripEscapes(tail)
    .split(/\r\n|\r|\n/)
    .map((line) => line.trim());
  for (let i = lines.length - 1; i >= 0; i--) {
    const line = lines[i] ?? "";
    if ([...line].length < 4 || line === "^C" || prompt.test(line)) continue;
    const chars = [...line];
    return chars.length > tailLineChars ? `${chars.slice(0, tailLineChars).join("")}…` : line;
  }
  return undefined;
}
