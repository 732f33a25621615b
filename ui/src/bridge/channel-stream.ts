// The byte path of channels in the desktop app: the back end writes every binary channel
// message for this page into the body of one long-lived response (a GET of
// ipc://localhost/__channel_stream), as frames of channel id, message index and payload
// length (unsigned 32-bit little-endian each) followed by the payload. Reading them there
// spares a script evaluation, a base64 round and a reply per message.
//
// Messages that do not take this path (JSON, or any while the stream is not open or the back
// end stopped writing to it) still arrive through `__BV__.ch`; the channel puts both back in
// index order.

export const channelStreamUrl = "ipc://localhost/__channel_stream";

const headerBytes = 12;

export interface ChannelFrame {
  id: number;
  index: number;
  data: ArrayBuffer;
}

// Cuts a byte stream into frames whatever the chunk boundaries.
export class FrameReader {
  #buffer = new Uint8Array(0);

  // Adds a chunk; returns the frames it completed, in order.
  push(chunk: Uint8Array): ChannelFrame[] {
    const joined = new Uint8Array(this.#buffer.length + chunk.length);
    joined.set(this.#buffer);
    joined.set(chunk, this.#buffer.length);
    const frames: ChannelFrame[] = [];
    let at = 0;
    while (joined.length - at >= headerBytes) {
      const header = new DataView(joined.buffer, at, headerBytes);
      const length = header.getUint32(8, true);
      const end = at + headerBytes + length;
      if (end > joined.length) break;
      frames.push({
        id: header.getUint32(0, true),
        index: header.getUint32(4, true),
        data: joined.slice(at + headerBytes, end).buffer,
      });
      at = end;
    }
    this.#buffer = joined.slice(at);
    return frames;
  }

  // Bytes held back for a frame that has not arrived whole.
  get pending(): number {
    return this.#buffer.length;
  }
}

// Reads `body` to its end, handing every frame to `deliver`. Resolves when the stream ends
// or fails (the page then gets its binary messages by script).
export async function readChannelStream(
  body: ReadableStream<Uint8Array>,
  deliver: (frame: ChannelFrame) => void,
): Promise<void> {
  const reader = body.getReader();
  const frames = new FrameReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      for (const frame of frames.push(value)) deliver(frame);
    }
  } catch {
    // A reload or a closed stream ends the read; the back end then finds the stream
    // closed and sends by script.
  } finally {
    reader.releaseLock();
  }
}
