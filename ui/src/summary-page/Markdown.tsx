// Markdown of the summary and the chat answers, with GitHub-flavoured tables and task
// lists. Raw HTML in the text is dropped, never rendered; links open in the browser
// instead of replacing the page.
import ReactMarkdown from "react-markdown";
import type { Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { useShell } from "../shell/ShellContext";

const plugins = [remarkGfm];

export function Markdown({ text }: { text: string }) {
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
            .catch((e: unknown) => console.warn("[Summary] opening a link failed", e));
        }}
      >
        {children}
      </a>
    ),
  };
  return (
    <div className="bv-md">
      <ReactMarkdown remarkPlugins={plugins} skipHtml components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
