// A short text that identifies a block of context (a transcript, say), so the back end can
// tell whether what it was sent before is still the same: "v1:", the text's length, ":",
// and the 32-bit FNV-1a hash of its UTF-16 code units as 8 lower-case hex digits.

const fnvOffsetBasis = 2166136261;
const fnvPrime = 16777619;

export function contextFingerprint(text: string): string {
  let hash = fnvOffsetBasis;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    // Math.imul keeps the product in 32 bits, as the hash requires.
    hash = Math.imul(hash, fnvPrime) >>> 0;
  }
  return `v1:${text.length}:${hash.toString(16).padStart(8, "0")}`;
}
