// Markdown of the summary and the chat answers, with GitHub-flavoured tables and task
// lists. Raw HTML in the text is dropped, never rendered; links open in the browser
// instead of replacing the page.
import ReactMarkdown from "react-markdown";
import type { Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { useShell } from "../shell/ShellContext";

const plugins = [remarkGfm];

// `className` styles the block (the summary's by default); `tag` names the screen in the
// log line of a link that fails to open.
export function Markdown({
  text,
  className = "bv-md",
  tag = "[Summary]",
}: {
  text: string;
  className?: string;
  tag?: string;
}) {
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
            .catch((e: unknown) => console.warn(`${tag} opening a link failed`, e));
        }}
      >
        {children}
      </a>
    ),
  };
  return (
    <div className={className}>
      <ReactMarkdown remarkPlugins={plugins} skipHtml components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
}
