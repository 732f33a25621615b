// The Meeting Pi worker: one node process per live meeting or general chat,
// started by the Brisvale host with a cleared environment and driven over
// stdin/stdout, one JSON object per line.
//
// The worker is offline. It holds the meeting-context journal, which it reads
// from the host with read_request lines, answers a sync with exactly
// {nextOffset, revision, contextChars, setupWanted}, and answers a prompt by
// running model steps that the host relays to the back end (model_request
// out, model_event / host_error back). Between steps it carries out the
// model's tool calls (read, grep, find, ls; codemode only when the host set
// BRISVALE_PI_CODEMODE=1) inside the folders of the last sync, never in a
// hidden entry or node_modules and never outside those folders, and it asks
// the host to convert office documents, PDFs and images (document_request).
// Its steps and text go to the host as step and text_delta lines while the
// prompt runs; the answer is the prompt's result.
import { createInterface } from 'node:readline';
import { promises as fs } from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';

const MAX_READ_BYTES = 131072;
const MAX_CONTEXT_CHARS = 2500000;
const MAX_MODEL_STEPS = 8;
const MAX_TOOL_OUTPUT = 50000;
const MAX_DELTA_BYTES = 64000;
const MAX_ANSWER_BYTES = 64000;
const MAX_SYSTEM_BYTES = 589824 - 1024;
const MAX_TEXT_FILE_BYTES = 2 * 1024 * 1024;
const MAX_WALK_ENTRIES = 20000;
const CONTEXT_DOCUMENT = 'meeting-context.md';
const CODEMODE = process.env.BRISVALE_PI_CODEMODE === '1';
const LIVE = process.env.BRISVALE_CONTEXT_KIND !== 'general';
// The files the host converts, by the kind it is asked for: its office converter
// reads DOCX and PPTX, its workbook reader XLSX and XLSM. Any other file is read as
// text (a binary one is refused as not text).
const DOCUMENT_KINDS = new Map([
  ['.pdf', 'pdf'],
  ['.docx', 'document'], ['.pptx', 'document'],
  ['.xlsx', 'spreadsheet'], ['.xlsm', 'spreadsheet'],
  ['.png', 'image'], ['.jpg', 'image'], ['.jpeg', 'image'], ['.gif', 'image'],
  ['.webp', 'image'], ['.bmp', 'image'], ['.tif', 'image'], ['.tiff', 'image'],
]);

// ---------------------------------------------------------------------------
// Lines to the host and the requests waiting for its answers.

let counter = 0;
const nextId = (prefix) => `${prefix}-${process.pid}-${++counter}`;
const send = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const waiting = new Map(); // request id -> { resolve, reject, onEvent }

function ask(message, onEvent) {
  return new Promise((resolve, reject) => {
    waiting.set(message.id, { resolve, reject, onEvent });
    send(message);
  });
}

function log(message) {
  send({ id: nextId('log'), type: 'log', message: String(message).slice(0, 1000) });
}

// ---------------------------------------------------------------------------
// The journal context.

const context = {
  text: '',
  revision: '',
  nextOffset: 0,
  ownedEventIds: [],
  workspaceRoot: null,
  transcriptPath: null,
  projectRoot: null,
  setupAllowed: false,
  setupDone: false,
};

async function readJournal(fromOffset) {
  let offset = fromOffset;
  let text = '';
  let revision = context.revision;
  for (;;) {
    const id = nextId('read');
    const delta = await ask({ id, type: 'read_request', fromOffset: offset, maxBytes: MAX_READ_BYTES });
    text += delta.text;
    // The journal counts revisions; the sync result carries the revision as text.
    revision = String(delta.revision);
    offset = delta.nextOffset;
    if (delta.eof || delta.nextOffset >= delta.endOffset || delta.text.length === 0) break;
  }
  return { text, revision, offset };
}

async function handleSync(message) {
  const { text, revision, offset } = await readJournal(message.fromOffset);
  context.text = message.replace ? text : context.text + text;
  if (context.text.length > MAX_CONTEXT_CHARS) {
    context.text = context.text.slice(context.text.length - MAX_CONTEXT_CHARS);
  }
  context.revision = revision;
  context.nextOffset = offset;
  context.ownedEventIds = Array.isArray(message.ownedEventIds) ? message.ownedEventIds : [];
  context.workspaceRoot = typeof message.workspaceRoot === 'string' ? message.workspaceRoot : null;
  context.transcriptPath = typeof message.transcriptPath === 'string' ? message.transcriptPath : null;
  context.projectRoot = typeof message.projectRoot === 'string' ? message.projectRoot : null;
  context.setupAllowed = message.setupAllowed === true;
  return {
    nextOffset: context.nextOffset,
    revision: context.revision,
    contextChars: Math.min([...context.text].length, MAX_CONTEXT_CHARS),
    setupWanted: context.setupAllowed && !context.setupDone && context.text.length > 0,
  };
}

// ---------------------------------------------------------------------------
// Folder rules: every path lies inside a root of the last sync, by whole
// components after links are resolved, and no part of it below the root is
// hidden or node_modules.

function roots() {
  return [context.workspaceRoot, context.projectRoot].filter((r) => typeof r === 'string' && r.length > 0);
}

function hardIgnored(relative) {
  return relative.split(path.sep).some((part) => part.length > 0 && (part.startsWith('.') || part === 'node_modules'));
}

function within(root, candidate) {
  const rel = path.relative(root, candidate);
  return rel === '' || (!rel.startsWith('..' + path.sep) && rel !== '..' && !path.isAbsolute(rel));
}

async function resolveInRoots(requested) {
  const given = typeof requested === 'string' && requested.length > 0 ? requested : '.';
  const candidates = path.isAbsolute(given) ? [given] : roots().map((root) => path.join(root, given));
  for (const candidate of candidates) {
    for (const root of roots()) {
      let realRoot;
      let real;
      try {
        realRoot = await fs.realpath(root);
        real = await fs.realpath(candidate);
      } catch {
        continue;
      }
      if (!within(realRoot, real)) continue;
      const relative = path.relative(realRoot, real);
      if (hardIgnored(relative)) throw new Error(`${given} is not available`);
      return { root: realRoot, real, relative };
    }
  }
  throw new Error(`${given} is outside the meeting folders or does not exist`);
}

async function* walk(root, start, budget) {
  const stack = [start];
  while (stack.length > 0 && budget.left > 0) {
    const dir = stack.pop();
    let entries;
    try {
      entries = await fs.readdir(dir, { withFileTypes: true });
    } catch {
      continue;
    }
    entries.sort((a, b) => a.name.localeCompare(b.name));
    for (const entry of entries) {
      if (entry.name.startsWith('.') || entry.name === 'node_modules') continue;
      if (--budget.left < 0) return;
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) {
        stack.push(full);
        yield { full, relative: path.relative(root, full), dir: true };
      } else if (entry.isFile()) {
        yield { full, relative: path.relative(root, full), dir: false };
      }
    }
  }
}

function globToRegExp(glob) {
  let out = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === '*') {
      if (glob[i + 1] === '*') {
        out += '.*';
        i++;
        if (glob[i + 1] === '/') i++;
      } else {
        out += '[^/]*';
      }
    } else if (c === '?') {
      out += '[^/]';
    } else {
      out += c.replace(/[.+^${}()|[\]\\]/g, '\\$&');
    }
  }
  return new RegExp(`^${out}$`);
}

function globMatches(glob, relative) {
  const posix = relative.split(path.sep).join('/');
  const re = globToRegExp(glob);
  return re.test(posix) || (!glob.includes('/') && re.test(path.posix.basename(posix)));
}

function capped(text) {
  return text.length > MAX_TOOL_OUTPUT ? text.slice(0, MAX_TOOL_OUTPUT) + '\n[output cut]' : text;
}

function isContextDocument(p) {
  return p === CONTEXT_DOCUMENT || p === undefined || p === null || p === '';
}

async function readText(real) {
  const stat = await fs.stat(real);
  if (stat.size > MAX_TEXT_FILE_BYTES) throw new Error('file is too large to read');
  const bytes = await fs.readFile(real);
  if (bytes.includes(0)) throw new Error('file is not text');
  return bytes.toString('utf8');
}

// ---------------------------------------------------------------------------
// The tools.

async function convertDocument(real, kind) {
  const id = nextId('document');
  const result = await ask({ id, type: 'document_request', path: real, kind });
  return JSON.stringify(result);
}

async function toolRead(args) {
  const offset = Number.isInteger(args.offset) && args.offset > 0 ? args.offset : 1;
  const limit = Number.isInteger(args.limit) && args.limit > 0 ? Math.min(args.limit, 2000) : 400;
  let text;
  if (isContextDocument(args.path)) {
    text = context.text;
  } else {
    const found = await resolveInRoots(args.path);
    const kind = DOCUMENT_KINDS.get(path.extname(found.real).toLowerCase());
    if (kind) return capped(await convertDocument(found.real, kind));
    text = await readText(found.real);
  }
  const lines = text.split('\n');
  const slice = lines.slice(offset - 1, offset - 1 + limit);
  return capped(slice.map((line, i) => `${offset + i}\t${line}`).join('\n'));
}

function makeMatcher(args) {
  const flags = args.ignoreCase === true ? 'i' : '';
  const source = args.literal === true ? String(args.pattern).replace(/[.*+?^${}()|[\]\\]/g, '\\$&') : String(args.pattern);
  return new RegExp(source, flags);
}

function grepText(label, text, matcher, around, out, limit) {
  const lines = text.split('\n');
  for (let i = 0; i < lines.length && out.length < limit; i++) {
    if (!matcher.test(lines[i])) continue;
    const from = Math.max(0, i - around);
    const to = Math.min(lines.length - 1, i + around);
    for (let j = from; j <= to; j++) out.push(`${label}:${j + 1}${j === i ? ':' : '-'} ${lines[j]}`);
  }
}

async function toolGrep(args) {
  if (typeof args.pattern !== 'string' || args.pattern.length === 0) throw new Error('pattern is required');
  const matcher = makeMatcher(args);
  const around = Number.isInteger(args.context) && args.context > 0 ? Math.min(args.context, 10) : 0;
  const limit = Number.isInteger(args.limit) && args.limit > 0 ? Math.min(args.limit, 1000) : 100;
  const out = [];
  if (isContextDocument(args.path)) {
    grepText(CONTEXT_DOCUMENT, context.text, matcher, around, out, limit);
  } else {
    const found = await resolveInRoots(args.path);
    const stat = await fs.stat(found.real);
    if (stat.isFile()) {
      grepText(found.relative || path.basename(found.real), await readText(found.real), matcher, around, out, limit);
    } else {
      for await (const entry of walk(found.root, found.real, { left: MAX_WALK_ENTRIES })) {
        if (out.length >= limit) break;
        if (entry.dir) continue;
        if (typeof args.glob === 'string' && !globMatches(args.glob, entry.relative)) continue;
        if (DOCUMENT_KINDS.has(path.extname(entry.full).toLowerCase())) continue;
        let text;
        try {
          text = await readText(entry.full);
        } catch {
          continue;
        }
        grepText(entry.relative, text, matcher, around, out, limit);
      }
    }
  }
  return out.length === 0 ? 'No matches.' : capped(out.join('\n'));
}

async function toolFind(args) {
  if (typeof args.pattern !== 'string' || args.pattern.length === 0) throw new Error('pattern is required');
  const limit = Number.isInteger(args.limit) && args.limit > 0 ? Math.min(args.limit, 1000) : 200;
  const found = await resolveInRoots(args.path);
  const out = [];
  for await (const entry of walk(found.root, found.real, { left: MAX_WALK_ENTRIES })) {
    if (out.length >= limit) break;
    if (globMatches(args.pattern, entry.relative)) out.push(entry.relative + (entry.dir ? '/' : ''));
  }
  return out.length === 0 ? 'No files found.' : capped(out.join('\n'));
}

async function toolLs(args) {
  const limit = Number.isInteger(args.limit) && args.limit > 0 ? Math.min(args.limit, 1000) : 200;
  if (roots().length === 0) return `${CONTEXT_DOCUMENT}`;
  const found = await resolveInRoots(args.path);
  const entries = await fs.readdir(found.real, { withFileTypes: true });
  const names = entries
    .filter((e) => !e.name.startsWith('.') && e.name !== 'node_modules' && (e.isFile() || e.isDirectory()))
    .map((e) => (e.isDirectory() ? `${e.name}/` : e.name))
    .sort();
  if (found.relative === '' && found.root === (await fs.realpath(roots()[0]).catch(() => ''))) {
    names.unshift(CONTEXT_DOCUMENT);
  }
  return names.length === 0 ? '(empty)' : capped(names.slice(0, limit).join('\n'));
}

async function toolCodemode(args) {
  if (!CODEMODE) throw new Error('codemode is not available');
  if (typeof args.code !== 'string') throw new Error('code is required');
  const logs = [];
  const sandbox = {
    read: (a) => toolRead(a ?? {}),
    grep: (a) => toolGrep(a ?? {}),
    find: (a) => toolFind(a ?? {}),
    ls: (a) => toolLs(a ?? {}),
    console: { log: (...parts) => logs.push(parts.map(String).join(' ')) },
  };
  const script = new vm.Script(`(async () => { ${args.code}\n })()`);
  const value = await script.runInNewContext(sandbox, { timeout: 5000 });
  const shown = value === undefined ? '' : typeof value === 'string' ? value : JSON.stringify(value);
  return capped([...logs, shown].filter((s) => s.length > 0).join('\n') || '(no output)');
}

const TOOLS = { read: toolRead, grep: toolGrep, find: toolFind, ls: toolLs, codemode: toolCodemode };

function offeredTools() {
  const names = ['read', 'grep', 'ls'];
  if (roots().length > 0 && context.projectRoot) names.push('find');
  if (CODEMODE) names.push('codemode');
  return names.map((name) => ({ type: 'function', function: { name } }));
}

function stepLabel(name, args) {
  const target = typeof args.path === 'string' && args.path.length > 0 ? args.path : typeof args.pattern === 'string' ? args.pattern : '';
  return `${name}${target ? ' ' + target : ''}`.slice(0, 200);
}

// ---------------------------------------------------------------------------
// Prompts: model steps relayed by the host, tool calls in between.

let turn = null; // { id, aborted }

class Aborted extends Error {}

function systemPrompt(message) {
  const parts = [
    LIVE ? 'You assist the user during a live meeting.' : 'You assist the user in a chat.',
    'The meeting context document holds what has been said and shared so far.',
  ];
  if (typeof message.userName === 'string') parts.push(`The user is ${message.userName}.`);
  if (context.ownedEventIds.length > 0) parts.push(`The user's own events: ${context.ownedEventIds.slice(0, 64).join(', ')}.`);
  // The host takes a system prompt of at most 589,824 bytes: the newest part of
  // the context that fits, the rest stays readable through the tools.
  const head = parts.join('\n') + '\nMeeting context document:\n';
  return head + tailWithinBytes(context.text, MAX_SYSTEM_BYTES - Buffer.byteLength(head, 'utf8'));
}

function tailWithinBytes(text, limit) {
  if (limit <= 0) return '';
  const bytes = Buffer.from(text, 'utf8');
  if (bytes.length <= limit) return text;
  let start = bytes.length - limit;
  while (start < bytes.length && (bytes[start] & 0xc0) === 0x80) start++;
  return bytes.subarray(start).toString('utf8');
}

function userMessage(message) {
  const text = typeof message.userInstruction === 'string' && message.userInstruction.length > 0
    ? `${message.prompt}\n\n${message.userInstruction}`
    : message.prompt;
  const images = Array.isArray(message.imagesBase64) ? message.imagesBase64 : [];
  if (images.length === 0) return { role: 'user', content: text };
  return {
    role: 'user',
    content: [
      { type: 'text', text },
      ...images.map((data) => ({ type: 'image_url', image_url: { url: `data:image/png;base64,${data}` } })),
    ],
  };
}

function cutBytes(text, limit) {
  const bytes = Buffer.from(text, 'utf8');
  if (bytes.length <= limit) return text;
  return bytes.subarray(0, limit).toString('utf8').replace(/\uFFFD$/, '');
}

async function modelStep(promptId, body) {
  const id = nextId('model');
  const calls = [];
  let text = '';
  let finish = 'stop';
  let usage = null;
  await ask({ id, type: 'model_request', body }, (event) => {
    if (turn && turn.aborted) return;
    if (event.type === 'text_delta') {
      if (event.phase === 'commentary') return;
      text += event.delta;
      send({ id: promptId, type: 'text_delta', delta: cutBytes(event.delta, MAX_DELTA_BYTES) });
    } else if (event.type === 'tool_call') {
      calls.push(event);
    } else if (event.type === 'web_search') {
      send({
        id: promptId,
        type: 'step',
        step: {
          id: `search-${event.id}`,
          kind: 'web_search',
          status: event.status === 'done' ? 'done' : 'running',
          label: typeof event.query === 'string' ? `Searching the web: ${event.query}` : 'Searching the web',
          sources: event.sources,
        },
      });
    } else if (event.type === 'done') {
      finish = event.finish_reason;
      usage = event.usage;
    }
  });
  return { calls, text, finish, usage };
}

function addUsage(total, usage) {
  if (!usage) return;
  for (const key of Object.keys(total)) total[key] += Number.isInteger(usage[key]) ? usage[key] : 0;
}

async function runTool(promptId, call) {
  let args = {};
  try {
    args = JSON.parse(call.arguments || '{}');
  } catch {
    args = {};
  }
  const stepId = `tool-${call.id}`;
  const step = (status, detail) => send({
    id: promptId,
    type: 'step',
    step: { id: stepId, kind: call.name, status, label: stepLabel(call.name, args), ...(detail ? { detail } : {}) },
  });
  step('running');
  const tool = TOOLS[call.name];
  try {
    if (!tool) throw new Error(`unknown tool ${call.name}`);
    const output = await tool(args);
    step('done');
    return output;
  } catch (failure) {
    if (failure instanceof Aborted) throw failure;
    const text = failure && failure.message ? failure.message : String(failure);
    step('error', text.slice(0, 300));
    return `Error: ${text}`;
  }
}

async function handlePrompt(message) {
  if (message.action === 'setup') return handleSetup(message);
  turn = { id: message.id, aborted: false };
  const mine = turn;
  const messages = [userMessage(message)];
  const total = { input_tokens: 0, output_tokens: 0, cached_tokens: 0, cache_write_tokens: 0 };
  let answer = '';
  try {
    for (let step = 0; step < MAX_MODEL_STEPS; step++) {
      const body = {
        messages,
        system: systemPrompt(message),
        action: message.action ?? null,
        user_instruction: message.userInstruction ?? null,
        output_language: message.outputLanguage ?? null,
        user_name: message.userName ?? null,
        account_name: message.accountName ?? null,
        tools: offeredTools(),
        agentic: true,
      };
      const result = await modelStep(message.id, body);
      if (mine.aborted) throw new Aborted();
      addUsage(total, result.usage);
      answer += result.text;
      if (result.finish !== 'tool_calls' || result.calls.length === 0) break;
      messages.push({
        role: 'assistant',
        content: result.text.length > 0 ? result.text : null,
        tool_calls: result.calls.map((c) => ({ id: c.id, type: 'function', function: { name: c.name, arguments: c.arguments } })),
      });
      for (const call of result.calls) {
        const output = await runTool(message.id, call);
        if (mine.aborted) throw new Aborted();
        messages.push({ role: 'tool', tool_call_id: call.id, content: output });
      }
    }
  } finally {
    if (turn === mine) turn = null;
  }
  send({ id: message.id, type: 'metadata', usage: total });
  const trimmed = answer.trim().length > 0 ? answer : 'Meeting Pi has no answer for this.';
  return cutBytes(trimmed, MAX_ANSWER_BYTES);
}

async function handleSetup(message) {
  turn = { id: message.id, aborted: false };
  const mine = turn;
  try {
    const body = { messages: [], system: systemPrompt(message), tools: offeredTools(), warm: true };
    await modelStep(message.id, body);
  } finally {
    if (turn === mine) turn = null;
  }
  context.setupDone = true;
  return 'ready';
}

function abortTurn() {
  if (!turn) return;
  turn.aborted = true;
  for (const [id, entry] of waiting) {
    if (id.startsWith('model-') || id.startsWith('document-')) {
      waiting.delete(id);
      entry.reject(new Aborted('Meeting Pi prompt was aborted'));
    }
  }
}

// ---------------------------------------------------------------------------
// The line loop.

async function answer(message, work) {
  try {
    const result = await work(message);
    send({ id: message.id, type: 'result', result });
  } catch (failure) {
    const text = failure instanceof Aborted ? 'Meeting Pi prompt was aborted' : failure && failure.message ? failure.message : String(failure);
    send({ id: message.id, type: 'error', error: text.slice(0, 1000) });
  }
}

function handleLine(line) {
  if (line.trim().length === 0) return;
  let message;
  try {
    message = JSON.parse(line);
  } catch {
    log('host sent a line that is not JSON');
    return;
  }
  switch (message.type) {
    case 'prompt':
      return void answer(message, handlePrompt);
    case 'sync':
      return void answer(message, handleSync);
    case 'abort':
      abortTurn();
      return send({ id: message.id, type: 'result', result: null });
    case 'end':
      abortTurn();
      send({ id: message.id, type: 'result', result: null });
      return void process.stdout.write('', () => process.exit(0));
    case 'read_result':
    case 'document_result': {
      const entry = waiting.get(message.id);
      if (!entry) return;
      waiting.delete(message.id);
      return entry.resolve(message.result);
    }
    case 'host_error': {
      const entry = waiting.get(message.id);
      if (!entry) return;
      waiting.delete(message.id);
      // The host cancels a model step only to interrupt the turn (abort, end,
      // a newer prompt); its abort message may come just after this line.
      if (message.error === 'Meeting Pi model request was cancelled' && message.id.startsWith('model-')) {
        if (turn) turn.aborted = true;
        return entry.reject(new Aborted('Meeting Pi prompt was aborted'));
      }
      return entry.reject(new Error(String(message.error)));
    }
    case 'model_event': {
      const entry = waiting.get(message.id);
      if (!entry) return;
      const event = message.event ?? {};
      if (entry.onEvent) entry.onEvent(event);
      if (event.type === 'done') {
        waiting.delete(message.id);
        entry.resolve(null);
      } else if (event.type === 'error') {
        waiting.delete(message.id);
        entry.reject(new Error(typeof event.message === 'string' ? event.message : 'model error'));
      }
      return undefined;
    }
    default:
      return log(`host sent an unknown message type ${String(message.type).slice(0, 40)}`);
  }
}

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', handleLine);
lines.on('close', () => process.exit(0));
