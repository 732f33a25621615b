// A stand-in worker for the relay tests. A prompt "send:<json>" names model
// requests [{"id", "body"}, ...]; the worker writes them all as model_request
// lines, collects every host line answering each (model_event, host_error)
// until that request ends (a done or error event, or a host_error), and then
// answers the prompt with {"<id>": [lines...]} as JSON text. "seq:<json>"
// does the same but writes each request only after the one before ended.
import { createInterface } from 'node:readline';

const out = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const open = new Map(); // model id -> { prompt, lines }
const prompts = new Map(); // prompt id -> { left, replies, queue }

function write(r) {
  out({ id: r.id, type: 'model_request', ...(r.body === undefined ? {} : { body: r.body }) });
}

function finish(modelId) {
  const entry = open.get(modelId);
  open.delete(modelId);
  const prompt = prompts.get(entry.prompt);
  prompt.replies[modelId] = entry.lines;
  if (prompt.queue.length > 0) write(prompt.queue.shift());
  if (--prompt.left === 0) {
    prompts.delete(entry.prompt);
    out({ id: entry.prompt, type: 'result', result: JSON.stringify(prompt.replies) });
  }
}

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  const message = JSON.parse(line);
  switch (message.type) {
    case 'prompt': {
      const sequential = message.prompt.startsWith('seq:');
      const requests = JSON.parse(message.prompt.slice(message.prompt.indexOf(':') + 1));
      const queue = sequential ? requests.slice(1) : [];
      prompts.set(message.id, { left: requests.length, replies: {}, queue });
      for (const r of requests) open.set(r.id, { prompt: message.id, lines: [] });
      for (const r of sequential ? requests.slice(0, 1) : requests) write(r);
      return undefined;
    }
    case 'abort':
    case 'end':
      return out({ id: message.id, type: 'result', result: null });
    case 'model_event':
    case 'host_error': {
      const entry = open.get(message.id);
      if (!entry) return undefined;
      entry.lines.push(message);
      const type = message.type === 'host_error' ? 'host_error' : message.event.type;
      if (type === 'host_error' || type === 'done' || type === 'error') finish(message.id);
      return undefined;
    }
    default:
      return undefined;
  }
});
lines.on('close', () => process.exit(0));
