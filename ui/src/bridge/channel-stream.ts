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

// Cuts a byte stream into frames whatever the chunk boundaries. Chunks are kept as they
// come until a frame is complete, so a large message arriving in many chunks is copied once.
export class FrameReader {
  #chunks: Uint8Array[] = [];
  #held = 0;

  // Adds a chunk; returns the frames it completed, in order.
  push(chunk: Uint8Array): ChannelFrame[] {
    if (chunk.length > 0) {
      this.#chunks.push(chunk);
      this.#held += chunk.length;
    }
    const frames: ChannelFrame[] = [];
    while (this.#held >= headerBytes) {
      const header = new DataView(this.#peek(headerBytes).buffer);
      const length = header.getUint32(8, true);
      if (this.#held < headerBytes + length) break;
      const bytes = this.#take(headerBytes + length);
      frames.push({
        id: header.getUint32(0, true),
        index: header.getUint32(4, true),
        data: bytes.slice(headerBytes).buffer,
      });
    }
    return frames;
  }

  // Bytes held back for a frame that has not arrived whole.
  get pending(): number {
    return this.#held;
  }

  // The first `count` held bytes, as one array (a copy when they span chunks).
  #peek(count: number): Uint8Array {
    const first = this.#chunks[0]!;
    if (first.length >= count) return first.slice(0, count);
    const out = new Uint8Array(count);
    let at = 0;
    for (const chunk of this.#chunks) {
      const part = chunk.subarray(0, Math.min(chunk.length, count - at));
      out.set(part, at);
      at += part.length;
      if (at === count) break;
    }
    return out;
  }

  // Removes and returns the first `count` held bytes.
  #take(count: number): Uint8Array {
    const out = this.#peek(count);
    let left = count;
    while (left > 0) {
      const first = this.#chunks[0]!;
      if (first.length <= left) {
        this.#chunks.shift();
        left -= first.length;
      } else {
        this.#chunks[0] = first.subarray(left);
        left = 0;
      }
    }
    this.#held -= count;
    return out;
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
