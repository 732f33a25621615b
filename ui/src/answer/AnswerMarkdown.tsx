// The markdown view of an answer: GitHub-flavoured markdown with math, highlighted code
// blocks with a copy action, the speakable "Say this" block, links opened in the system
// browser and images only from local addresses. Raw HTML in the text is never rendered.
import "katex/dist/katex.min.css";
import "./answer.css";
import { useCallback, useContext, useMemo } from "react";
import type { JSX, ReactNode } from "react";
import ReactMarkdown, { defaultUrlTransform } from "react-markdown";
import type { Components, Options, UrlTransform } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import rehypeKatex from "rehype-katex";
import remarkGfm from "remark-gfm";
import remarkMath from "remark-math";
import { ShellContext } from "../shell/ShellContext";
import { blockCode, codeLanguage, nodeText } from "./hast-text";
import { isAllowedImageUrl, isOpenableLink, plainTextLabel, prepareMarkdown, speakableLabel } from "./markdown-text";

export const copiedCodeText = "Copied code to clipboard";
export const copiedText = "Copied to clipboard";
export const speakableCaption = "🎙️ Say this";
export const openUrlCommand = "plugin:opener|open_url";

const remarkPlugins = [remarkGfm, remarkMath];
// KaTeX first: it replaces the math blocks that the highlighter would otherwise look at.
const rehypePlugins: Options["rehypePlugins"] = [
  rehypeKatex,
  [rehypeHighlight, { plainText: [speakableLabel, plainTextLabel] }],
];

const urlTransform: UrlTransform = (url, key) =>
  key === "src" && isAllowedImageUrl(url) ? url : defaultUrlTransform(url);

function CopyButton({ text, label, onCopy }: { text: string; label: string; onCopy: () => void }) {
  const copy = () => {
    navigator.clipboard.writeText(text).then(onCopy, (e: unknown) => console.warn("[Answer] copying failed", e));
  };
  return (
    <button type="button" className="bv-ans-copy" aria-label={label} onClick={copy}>
      Copy
    </button>
  );
}

export interface AnswerMarkdownProps {
  text: string;
  speakable?: boolean;
  // Called with the confirmation text after a copy; without it the confirmation is a toast.
  onCopied?: (what: string) => void;
}

export function AnswerMarkdown({ text, speakable = false, onCopied }: AnswerMarkdownProps): JSX.Element {
  const shell = useContext(ShellContext);

  const confirm = useCallback(
    (what: string) => {
      if (onCopied !== undefined) onCopied(what);
      else if (shell !== undefined)
        shell.toaster
          .show(what, "", { variant: "success" })
          .catch((e: unknown) => console.warn("[Answer] copy toast failed", e));
    },
    [onCopied, shell],
  );

  const openLink = useCallback(
    (url: string) => {
      if (shell === undefined) {
        console.warn("[Answer] no shell to open a link with", url);
        return;
      }
      shell.invoke(openUrlCommand, { url }).catch((e: unknown) => console.warn("[Answer] opening a link failed", e));
    },
    [shell],
  );

  const components = useMemo<Components>(
    () => ({
      a: ({ href, children }) => (
        <a
          href={href}
          onClick={(event) => {
            event.preventDefault();
            if (isOpenableLink(href)) openLink(href.trim());
          }}
        >
          {children}
        </a>
      ),
      img: ({ src, alt }) =>
        typeof src === "string" && isAllowedImageUrl(src) ? (
          <img className="bv-ans-img" src={src} alt={alt ?? ""} />
        ) : (
          <span className="bv-ans-img-alt">{alt || "[image]"}</span>
        ),
      pre: ({ node, children }) => {
        const code = blockCode(node);
        const language = code === undefined ? undefined : codeLanguage(code);
        if (code === undefined || language === undefined) return <pre>{children}</pre>;
        const body = nodeText(code).replace(/\n$/, "");
        if (language === speakableLabel) return <SpeakableBlock text={body} onCopy={() => confirm(copiedText)} />;
        if (language === plainTextLabel) return <div className="bv-ans-plain">{body}</div>;
        return (
          <CodeBlock language={language} text={body} onCopy={() => confirm(copiedCodeText)}>
            {children}
          </CodeBlock>
        );
      },
    }),
    [confirm, openLink],
  );

  const prepared = useMemo(() => prepareMarkdown(text, speakable), [text, speakable]);

  return (
    <div className="bv-ans">
      <ReactMarkdown
        remarkPlugins={remarkPlugins}
        rehypePlugins={rehypePlugins}
        skipHtml
        urlTransform={urlTransform}
        components={components}
      >
        {prepared}
      </ReactMarkdown>
    </div>
  );
}

function SpeakableBlock({ text, onCopy }: { text: string; onCopy: () => void }) {
  return (
    <figure className="bv-ans-say">
      <figcaption className="bv-ans-say__bar">
        <span className="bv-ans-say__caption">{speakableCaption}</span>
        <CopyButton text={text} label="Copy what to say" onCopy={onCopy} />
      </figcaption>
      <div className="bv-ans-say__text">{text}</div>
    </figure>
  );
}

function CodeBlock(props: { language: string; text: string; onCopy: () => void; children: ReactNode }) {
  return (
    <div className="bv-ans-code">
      <div className="bv-ans-code__bar">
        <span className="bv-ans-code__language">{props.language}</span>
        <CopyButton text={props.text} label="Copy code" onCopy={props.onCopy} />
      </div>
      <pre>{props.children}</pre>
    </div>
  );
}
