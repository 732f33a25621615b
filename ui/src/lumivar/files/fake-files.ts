// For tests: an in-memory disk behind a FakeTransport that answers the file browser's
// commands the way the back end does (listing order and cap, free names, the clipboard,
// trash and permanent deletion, open-inside decisions). `fs_search` is left unanswered so
// a test can stream its channel messages itself; every call stays recorded on the
// transport.
/* eslint-disable @typescript-eslint/only-throw-error -- the back end rejects with its
   text alone, and a handler's thrown string reaches the page unchanged, as it would. */
import { FakeTransport } from "../../bridge/fake-transport";
import { baseName, extensionOf } from "./paths";

interface Item {
  isDir: boolean;
  content: string;
  modifiedMs: number;
}

const viewable = new Set(
  "pdf png jpg jpeg jfif gif webp bmp svg ico avif mp4 m4v webm mkv mov ogv mp3 wav ogg oga m4a aac flac opus txt log md json xml csv html htm ini cfg yaml yml docx xlsx xlsm xls ods pptx".split(
    " ",
  ),
);

const parentOf = (path: string): string | null => {
  if (path === "/") return null;
  const cut = path.lastIndexOf("/");
  return cut <= 0 ? "/" : path.slice(0, cut);
};
const join = (dir: string, name: string): string => (dir === "/" ? `/${name}` : `${dir}/${name}`);
const notFound = (path: string) => `Can't find '${path}': No such file or directory (os error 2)`;

export class FakeFiles {
  readonly fake: FakeTransport;
  readonly items = new Map<string, Item>([["/", { isDir: true, content: "", modifiedMs: 0 }]]);
  clipboard: { paths: string[]; cut: boolean } = { paths: [], cut: false };
  readonly home = "/home/ana";

  constructor(fake: FakeTransport = new FakeTransport({ label: "main" })) {
    this.fake = fake;
    this.folder(this.home);
    fake.handle("fs_home", () => ({
      places: [{ name: "Home", path: this.home, icon: null }],
      drives: [
        {
          letter: "",
          path: "/",
          label: "Disk",
          kind: "Startup disk",
          totalBytes: 500 * 1024 ** 3,
          freeBytes: 125 * 1024 ** 3,
          icon: null,
        },
      ],
    }));
    fake.handle("fs_list", (args) => this.list(args.path as string));
    fake.handle("fs_watch", () => null);
    fake.handle("fs_search_cancel", () => null);
    fake.handle("fs_open", () => null);
    fake.handle("fs_preview", (args) => {
      const item = this.get(args.path as string);
      return item.isDir
        ? { kind: "none", reason: "Select a file to preview it." }
        : { kind: "text", text: item.content, truncated: false };
    });
    fake.handle("fs_open_inside", (args) => {
      const path = args.path as string;
      if (this.get(path).isDir) return { kind: "folder", path };
      const ext = extensionOf(baseName(path));
      if (viewable.has(ext)) return { kind: "view", path };
      return {
        kind: "unsupported",
        reason: ext === "" ? "Brisvale can't show this file." : `Brisvale can't show .${ext} files.`,
      };
    });
    fake.handle("fs_read", (args) => {
      const bytes = new TextEncoder().encode(this.get(args.path as string).content);
      const max = typeof args.maxBytes === "number" ? args.maxBytes : bytes.length;
      return bytes.slice(0, max).buffer;
    });
    fake.handle("fs_media_url", () => "0123456789abcdef0123456789abcdef");
    fake.handle("fs_create", (args) => this.create(args.dir as string, args.folder === true));
    fake.handle("fs_rename", (args) => this.rename(args.path as string, args.name as string));
    fake.handle("fs_delete", (args) => {
      for (const path of args.paths as string[]) this.get(path);
      for (const path of args.paths as string[]) this.remove(path);
      return null;
    });
    fake.handle("fs_transfer", (args) => {
      this.transfer(args.paths as string[], args.dest as string, args.copy === true);
      return null;
    });
    fake.handle("fs_clipboard_get", () => this.clipboard);
    fake.handle("fs_clipboard_set", (args) => {
      const paths = args.paths as string[];
      if (paths.length === 0) throw "Nothing is selected.";
      for (const path of paths) this.get(path);
      this.clipboard = { paths: [...paths], cut: args.cut === true };
      return null;
    });
    fake.handle("fs_paste", (args) => {
      const { paths, cut } = this.clipboard;
      if (paths.length === 0 || paths.some((p) => !this.items.has(p))) throw "There is nothing to paste.";
      this.transfer(paths, args.dest as string, !cut);
      if (cut) this.clipboard = { paths: [], cut: false };
      return null;
    });
  }

  folder(path: string, modifiedMs = 0): this {
    const parent = parentOf(path);
    if (parent !== null && !this.items.has(parent)) this.folder(parent);
    this.items.set(path, { isDir: true, content: "", modifiedMs });
    return this;
  }

  file(path: string, content = "", modifiedMs = 0): this {
    const parent = parentOf(path);
    if (parent !== null && !this.items.has(parent)) this.folder(parent);
    this.items.set(path, { isDir: false, content, modifiedMs });
    return this;
  }

  get(path: string): Item {
    const item = this.items.get(path);
    if (item === undefined) throw notFound(path);
    return item;
  }

  children(dir: string): string[] {
    return [...this.items.keys()].filter((path) => path !== dir && parentOf(path) === dir);
  }

  entry(path: string) {
    const item = this.get(path);
    const name = baseName(path);
    const ext = item.isDir ? "" : extensionOf(name);
    return {
      name,
      path,
      isDir: item.isDir,
      sizeBytes: item.isDir ? null : new TextEncoder().encode(item.content).length,
      modifiedMs: item.modifiedMs,
      typeName: item.isDir ? "File folder" : ext === "" ? "File" : `${ext.toUpperCase()} File`,
      iconKey: item.isDir ? "dir:" : `ext:${ext}`,
      hidden: name.startsWith("."),
    };
  }

  list(path: string) {
    if (!this.get(path).isDir) throw `'${path}' is not a folder`;
    const names = this.children(path);
    const kept = names.slice(0, 5000).map((p) => this.entry(p));
    kept.sort((a, b) =>
      a.isDir !== b.isDir ? (a.isDir ? -1 : 1) : a.name.toLowerCase() < b.name.toLowerCase() ? -1 : 1,
    );
    return { path, parent: parentOf(path), entries: kept, icons: {}, truncated: names.length > 5000 };
  }

  #free(dir: string, stem: string, ext: string): string {
    for (let n = 1; ; n++) {
      const candidate = join(dir, n === 1 ? `${stem}${ext}` : `${stem} (${n})${ext}`);
      if (!this.items.has(candidate)) return candidate;
    }
  }

  create(dir: string, isFolder: boolean): string {
    if (!this.get(dir).isDir) throw `'${dir}' is not a folder`;
    const path = isFolder ? this.#free(dir, "New folder", "") : this.#free(dir, "New Text Document", ".txt");
    if (isFolder) this.folder(path);
    else this.file(path);
    return path;
  }

  rename(path: string, name: string): string {
    const item = this.get(path);
    const clean = name.trim();
    if (clean === "") throw "Type a name.";
    const target = join(parentOf(path) ?? "/", clean);
    if (target !== path && this.items.has(target)) throw `There is already an item named '${clean}' in this folder.`;
    this.#moveTree(path, target, item);
    return target;
  }

  #moveTree(from: string, to: string, item: Item): void {
    const moved = [...this.items.entries()].filter(([p]) => p === from || p.startsWith(`${from}/`));
    for (const [p] of moved) this.items.delete(p);
    for (const [p, it] of moved) this.items.set(to + p.slice(from.length), p === from ? item : it);
  }

  remove(path: string): void {
    for (const p of [...this.items.keys()]) if (p === path || p.startsWith(`${path}/`)) this.items.delete(p);
  }

  transfer(paths: string[], dest: string, copy: boolean): void {
    for (const path of paths) {
      const item = this.get(path);
      const name = baseName(path);
      let target = join(dest, name);
      if (!copy && parentOf(path) === dest) continue;
      if (this.items.has(target)) {
        const dot = item.isDir ? -1 : name.lastIndexOf(".");
        const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
        target = this.#free(dest, `${stem} copy`, ext);
      }
      if (copy) {
        for (const [p, it] of [...this.items.entries()]) {
          if (p === path || p.startsWith(`${path}/`)) this.items.set(target + p.slice(path.length), { ...it });
        }
      } else {
        this.#moveTree(path, target, item);
      }
    }
  }
}
