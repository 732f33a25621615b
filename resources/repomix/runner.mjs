// The folder packer of the source snapshot. Usage:
//   node runner.mjs <sources dir> <packed.json> <manifest.json>
// The manifest names every staged file (allPaths) and the ones to pack
// (packPaths). The answer holds `block`, the packed files as XML with escaped
// content; `compactBlock`, the same files compressed to their outlines;
// `paths`, the files rendered; and `excludedPaths`, the files the secret check
// flagged, which are left out of both renderings. Exit status 0 means the
// answer was written; anything else is a failure. Works offline.
import { readFile, writeFile } from 'node:fs/promises';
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

const main = async () => {
  const [sourcesDir, outputFile, manifestFile] = process.argv.slice(2);
  if (!sourcesDir || !outputFile || !manifestFile) throw new Error('usage: runner.mjs <sources> <output> <manifest>');
  setLogLevel(-1);
  const manifest = JSON.parse(await readFile(manifestFile, 'utf8'));
  const packPaths = stringList(manifest.packPaths, 'packPaths');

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
    const compressed = await processFiles(kept, config, () => {});
    compactBlock = render(compressed);
  }

  const answer = { block: render(kept), compactBlock, paths: kept.map((f) => f.path), excludedPaths };
  await writeFile(outputFile, JSON.stringify(answer));
};

main().then(
  () => process.exit(0),
  () => process.exit(1),
);
