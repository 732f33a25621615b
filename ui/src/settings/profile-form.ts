// The profile form's name fields: the profile's name split into a first name (its first
// word) and a last name (the other words joined by single spaces), whether the form
// differs from the profile, the name a save sends, and the letter that stands in for a
// missing picture.

export interface NameFields {
  first: string;
  last: string;
}

export function splitName(name: unknown): NameFields {
  const words = (typeof name === "string" ? name : "")
    .trim()
    .split(/\s+/)
    .filter((word) => word !== "");
  return { first: words[0] ?? "", last: words.slice(1).join(" ") };
}

// Only trimmed differences count: spaces typed around a name change nothing.
export function nameChanged(form: NameFields, profile: NameFields): boolean {
  return form.first.trim() !== profile.first || form.last.trim() !== profile.last;
}

// The trimmed names joined with one space; empty when both are empty.
export function displayNameOf(form: NameFields): string {
  return [form.first.trim(), form.last.trim()].filter((part) => part !== "").join(" ");
}

// The upper-cased first letter of the name, else of the e-mail address, else nothing.
export function avatarLetter(name: unknown, email: unknown): string {
  for (const text of [name, email]) {
    const first = typeof text === "string" ? [...text.trim()][0] : undefined;
    if (first !== undefined) return first.toUpperCase();
  }
  return "";
}
