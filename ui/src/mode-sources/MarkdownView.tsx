// Markdown of a mode's files (the preview and the new-file dialog): GitHub-flavoured,
// raw HTML dropped, links opened in the system browser instead of replacing the page.
import ReactMarkdown from "react-markdown";
import type { Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { useShell } from "../shell/ShellContext";

const plugins = [remarkGfm];

export function MarkdownView({ text }: { text: string }) {
  const shell = useShell();
  const components: Components = {
    a: ({ href, children }) => (
      <a
        href={href}
        onClick={(event) => {
          event.preventDefault();
          if (href === undefined || !/^https?:\/\//i.test(href)) return;
          shell
            .invoke("plugin:opener|open_url", { url: href })
            .catch((e: unknown) => console.warn("[ModeSources] opening a link failed", e));
        }}
      >
        {children}
      </a>
    ),
  };
  return (
    <div className="bv-ks-md">
      <ReactMarkdown remarkPlugins={plugins} skipHtml components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
