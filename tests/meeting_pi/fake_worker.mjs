// A scripted stand-in for the Meeting Pi worker, driven by the prompt text the
// host sends. It speaks the line protocol on stdin/stdout:
//   "echo:<text>"      result <text>
//   "env"              result: the environment and working folder as JSON text
//   "late:<ms>"        result after <ms> milliseconds
//   "twice:<ms>"       result after <ms>, then the same result again
//   "hang"             never answers
//   "events"           step, text_delta and metadata lines for the prompt, then the result
//   "stale-step"       a malformed step line under another id, then the result
//   "read:<from>:<max>" a read_request; answers with what the host sent back
//   "model:[body]"     a model_request (with a body when asked); answers with the host's reply
//   "document:"        a document_request; answers with the host's reply
//   "raw:<line>"       writes <line> as it is (CRLF and all) and answers nothing
//   "stderr-exit:<n>"  writes 10,000 bytes to stderr, then exits with code <n>
//   "deaf"             stops reading stdin and keeps running
//   "syncs"            result: the sync messages received so far, as JSON text
//   "sync-reply:<json>" the next sync is answered with <json> as its result
//   action "setup"     result "ready", and "setup prompt" on stderr
// abort answers null; end answers null and exits; sync answers a sync result.
import { createInterface } from 'node:readline';

const out = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const pendingReads = new Map();
let deaf = false;
let readCounter = 0;
const syncs = [];
let nextSyncReply = null;

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });

function handlePrompt(message) {
  const text = message.prompt;
  const id = message.id;
  if (message.action === 'setup') {
    process.stderr.write('setup prompt\n');
    return out({ id, type: 'result', result: 'ready' });
  }
  if (text === 'syncs') return out({ id, type: 'result', result: JSON.stringify(syncs) });
  if (text.startsWith('sync-reply:')) {
    nextSyncReply = JSON.parse(text.slice('sync-reply:'.length));
    return out({ id, type: 'result', result: 'ok' });
  }
  const [verb, ...rest] = text.split(':');
  const arg = rest.join(':');
  switch (verb) {
    case 'echo':
      return out({ id, type: 'result', result: arg });
    case 'env':
      return out({ id, type: 'result', result: JSON.stringify({ env: process.env, cwd: process.cwd() }) });
    case 'late':
      return setTimeout(() => out({ id, type: 'result', result: 'late answer' }), Number(arg));
    case 'twice':
      return setTimeout(() => {
        out({ id, type: 'result', result: 'first' });
        out({ id, type: 'result', result: 'second' });
      }, Number(arg));
    case 'hang':
      return undefined;
    case 'events':
      out({ id, type: 'step', step: { id: 'step-1', kind: 'read', status: 'running', label: 'Reading\u0007 notes' } });
      out({ id, type: 'text_delta', delta: 'Hello ' });
      out({ id, type: 'metadata', usage: { inputTokens: 3 } });
      return out({ id, type: 'result', result: 'done' });
    case 'stale-step':
      out({ id: 'someone-else', type: 'step', step: { id: 'x', kind: 'nonsense', status: 'odd' } });
      return out({ id, type: 'result', result: 'after stale' });
    case 'read': {
      const [from, max] = arg.split(':');
      const readId = `read-${++readCounter}`;
      pendingReads.set(readId, id);
      return process.stdout.write(`{"id":"${readId}","type":"read_request","fromOffset":${from},"maxBytes":${max}}\n`);
    }
    case 'model':
    case 'document': {
      const requestId = `read-${++readCounter}`;
      pendingReads.set(requestId, id);
      const type = verb === 'model' ? 'model_request' : 'document_request';
      return out({ id: requestId, type, ...(arg === 'body' ? { body: {} } : {}), path: '/x' });
    }
    case 'raw':
      return process.stdout.write(arg);
    case 'stderr-exit':
      process.stderr.write('e'.repeat(9_996) + 'TAIL');
      return setTimeout(() => process.exit(Number(arg)), 10);
    case 'deaf':
      deaf = true;
      // A paused stdin leaves the event loop empty: keep the process alive.
      setInterval(() => {}, 1 << 30);
      lines.pause();
      process.stdin.pause();
      return out({ id, type: 'result', result: 'not listening' });
    default:
      return out({ id, type: 'error', error: `unknown script\n${text}` });
  }
}

lines.on('line', (line) => {
  if (deaf) return;
  const message = JSON.parse(line);
  switch (message.type) {
    case 'prompt':
      return handlePrompt(message);
    case 'sync': {
      const { id: _id, type: _type, ...fields } = message;
      syncs.push(fields);
      const reply = nextSyncReply ?? { nextOffset: message.fromOffset, revision: 'r1', contextChars: 0 };
      nextSyncReply = null;
      return out({ id: message.id, type: 'result', result: reply });
    }
    case 'abort':
      return out({ id: message.id, type: 'result', result: null });
    case 'end':
      out({ id: message.id, type: 'result', result: null });
      return setTimeout(() => process.exit(0), 10);
    case 'read_result':
    case 'host_error': {
      const promptId = pendingReads.get(message.id);
      pendingReads.delete(message.id);
      return out({ id: promptId, type: 'result', result: JSON.stringify(message) });
    }
    default:
      return undefined;
  }
});
lines.on('close', () => process.exit(0));
