// A stand-in worker for the document-request tests. A prompt's text is a JSON
// list of document_request lines (without ids); the worker sends them all at
// once and answers the prompt with the host's replies, in the order of the
// requests, once every one has come back. Other host messages get the usual
// answers.
import { createInterface } from 'node:readline';

const out = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const waiting = new Map();
let counter = 0;

createInterface({ input: process.stdin, crlfDelay: Infinity }).on('line', (line) => {
  const message = JSON.parse(line);
  switch (message.type) {
    case 'prompt': {
      const requests = JSON.parse(message.prompt);
      const batch = { prompt: message.id, replies: new Array(requests.length), left: requests.length };
      requests.forEach((request, index) => {
        const id = `doc-${++counter}`;
        waiting.set(id, { batch, index });
        out({ ...request, id, type: 'document_request' });
      });
      return undefined;
    }
    case 'document_result':
    case 'host_error': {
      const entry = waiting.get(message.id);
      if (!entry) return undefined;
      waiting.delete(message.id);
      entry.batch.replies[entry.index] = message;
      if (--entry.batch.left === 0) {
        out({ id: entry.batch.prompt, type: 'result', result: JSON.stringify(entry.batch.replies) });
      }
      return undefined;
    }
    case 'sync':
      return out({ id: message.id, type: 'result', result: { nextOffset: 0, revision: 'r1', contextChars: 0 } });
    case 'abort':
    case 'end':
      return out({ id: message.id, type: 'result', result: null });
    default:
      return undefined;
  }
}).on('close', () => process.exit(0));
