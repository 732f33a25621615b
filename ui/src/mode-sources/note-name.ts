// The name of a new Markdown file: the dialog's default, and the name saved from what the
// user typed.

const two = (n: number): string => String(n).padStart(2, "0");

// "note-" + local year-month-day + "-" + hours, minutes and seconds + ".md".
export function defaultNoteName(at: Date): string {
  const day = `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())}`;
  return `note-${day}-${two(at.getHours())}${two(at.getMinutes())}${two(at.getSeconds())}.md`;
}

// Letters, digits, underscore, dot and dash only, no leading dots, ending ".md"; empty when
// nothing usable is left.
export function savedNoteName(field: string): string {
  const name = field
    .replace(/[^A-Za-z0-9_.-]/g, "")
    .replace(/^\.+/, "")
    .trim();
  if (name === "") return "";
  return name.endsWith(".md") ? name : `${name}.md`;
}
