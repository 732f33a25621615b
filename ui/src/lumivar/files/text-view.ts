// The text viewer's content: the file read with a cap of 5 MB and one byte more, so the
// viewer knows whether there was more, and the first 5 MB decoded as UTF-8.

export const textViewBytes = 5 * 1024 * 1024;
export const textReadCap = textViewBytes + 1;
export const textCutNote = "Showing the first 5 MB.";

export interface TextView {
  text: string;
  cut: boolean;
}

export function decodeTextView(buffer: ArrayBuffer): TextView {
  const bytes = new Uint8Array(buffer);
  const cut = bytes.length > textViewBytes;
  let end = Math.min(bytes.length, textViewBytes);
  // A cut in the middle of a character would end in a replacement character: back off to
  // the character's first byte.
  if (cut) {
    let back = end;
    while (back > end - 4 && back > 0 && ((bytes[back] as number) & 0xc0) === 0x80) back--;
    end = back;
  }
  return { text: new TextDecoder("utf-8").decode(bytes.subarray(0, end)), cut };
}
