// The folder packer of the source snapshot. Usage:
//   node runner.mjs <sources dir> <packed.json> <manifest.json>
// The manifest names every staged file (allPaths) and the ones to pack
// (packPaths). The answer holds `block`, the packed files as XML with escaped
// content; `compactBlock`, the same files compressed to their outlines;
// `paths`, the files rendered; and `excludedPaths`, the files the secret check
// flagged, which are left out of both renderings. Exit status 0 means the
// answer was written; anything else is a failure. Works offline.
//
// The host kills the packer at 15 s plus 4 s per whole MiB staged (180 s at
// most). Compression is the slow part, so it gets until half of that limit;
// when it has not finished by then the compact rendering is left empty rather
// than losing the whole answer.
import { readFile, stat, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { mergeConfigs, processFiles, runSecurityCheck, setLogLevel } from 'repomix';

const escapeText = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttribute = (text) => escapeText(text).replace(/"/g, '&quot;');

// One element per file; the wrapper costs 24 characters plus the path.
const render = (files) =>
  files.map((f) => `<file path="${escapeAttribute(f.path)}">\n${escapeText(f.content)}\n</file>\n`).join('');

const stringList = (value, name) => {
  if (!Array.isArray(value) || value.some((v) => typeof v !== 'string')) {
    throw new Error(`manifest ${name} is not a list of paths`);
  }
  return value;
};

const timeLimitMs = (stagedBytes) => (15 + Math.min(4 * Math.floor(stagedBytes / 1048576), 165)) * 1000;

const stagedBytes = async (sourcesDir, paths) => {
  let total = 0;
  for (const p of paths) total += Buffer.byteLength(p) + (await stat(path.join(sourcesDir, p))).size;
  return total;
};

// Resolves to the compressed files, or to nothing once `ms` have passed.
const withinTime = (promise, ms) =>
  new Promise((resolve, reject) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (err) => {
        clearTimeout(timer);
        reject(err);
      },
    );
  });

const main = async () => {
  const started = Date.now();
  const [sourcesDir, outputFile, manifestFile] = process.argv.slice(2);
  if (!sourcesDir || !outputFile || !manifestFile) throw new Error('usage: runner.mjs <sources> <output> <manifest>');
  setLogLevel(-1);
  const manifest = JSON.parse(await readFile(manifestFile, 'utf8'));
  const packPaths = stringList(manifest.packPaths, 'packPaths');
  const allPaths = stringList(manifest.allPaths, 'allPaths');
  const compressBy = started + timeLimitMs(await stagedBytes(sourcesDir, allPaths)) / 2;

  const files = [];
  for (const p of packPaths) {
    files.push({ path: p, content: await readFile(path.join(sourcesDir, p), 'utf8') });
  }

  const packed = new Set(packPaths);
  const flagged = files.length > 0 ? await runSecurityCheck(files) : [];
  const excludedPaths = [...new Set(flagged.map((r) => r.filePath).filter((p) => packed.has(p)))];
  const excluded = new Set(excludedPaths);
  const kept = files.filter((f) => !excluded.has(f.path));

  let compactBlock = '';
  if (kept.length > 0) {
    const config = mergeConfigs(sourcesDir, {}, { output: { compress: true } });
    const compressing = processFiles(kept, config, () => {});
    const compressed = await withinTime(compressing, Math.max(0, compressBy - Date.now()));
    compactBlock = compressed ? render(compressed) : '';
  }

  const answer = { block: render(kept), compactBlock, paths: kept.map((f) => f.path), excludedPaths };
  await writeFile(outputFile, JSON.stringify(answer));
};

main().then(
  () => process.exit(0),
  () => process.exit(1),
);
