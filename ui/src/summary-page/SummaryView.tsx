// A summary as the page shows it: the overview, each section under its heading, the
// action items as a check list (ticks last until the summary changes), and "On this
// page" beside them on wide windows.
import { useMemo, useState } from "react";
import { actionItemsCopyText } from "./copy-text";
import { Markdown } from "./Markdown";
import type { SummarySection } from "./parsed-summary";
import { isNoActionItem, parseSummary, plainText } from "./parsed-summary";
import type { PageServices } from "./page-services";

export function SummaryView({ summary, services }: { summary: string; services: PageServices }) {
  const parsed = useMemo(() => parseSummary(summary), [summary]);
  const [ticks, setTicks] = useState<{ summary: string; done: ReadonlySet<string> }>({ summary, done: new Set() });
  const done = ticks.summary === summary ? ticks.done : new Set<string>();
  const toggle = (key: string) => {
    const next = new Set(done);
    if (!next.delete(key)) next.add(key);
    setTicks({ summary, done: next });
  };
  const shown = parsed.sections.filter((s) => s.index !== parsed.overviewSection);

  return (
    <div className="bv-sp-summary">
      <article className="bv-sp-summary__main">
        {parsed.overview !== "" && (
          <section className="bv-sp-overview">
            <Markdown text={parsed.overview} />
          </section>
        )}
        {shown.map((section) => (
          <section key={section.id} id={section.id} className="bv-sp-section" aria-labelledby={`${section.id}-title`}>
            <div className="bv-sp-section__head">
              <h2 id={`${section.id}-title`} className="bv-sp-section__title">
                {section.heading}
              </h2>
              {section.isActionSection && actionable(section).length > 0 && (
                <button
                  type="button"
                  className="bv-button bv-button--ghost bv-sp-small"
                  onClick={() =>
                    void services.copy(actionItemsCopyText(actionable(section)), "Action items copied to clipboard")
                  }
                >
                  Copy
                </button>
              )}
            </div>
            {section.isActionSection ? (
              <ActionList section={section} done={done} toggle={toggle} />
            ) : (
              <Markdown text={section.markdown} />
            )}
          </section>
        ))}
      </article>
      {shown.length > 1 && (
        <nav className="bv-sp-toc" aria-labelledby="bv-sp-toc-title">
          <p id="bv-sp-toc-title" className="bv-sp-toc__title">
            On this page
          </p>
          <ul>
            {shown.map((section) => (
              <li key={section.id}>
                <button
                  type="button"
                  className="bv-sp-toc__link"
                  onClick={() => document.getElementById(section.id)?.scrollIntoView({ behavior: "smooth" })}
                >
                  {section.heading === "" ? "…" : section.heading}
                </button>
              </li>
            ))}
          </ul>
        </nav>
      )}
    </div>
  );
}

const actionable = (section: SummarySection) => section.items.filter((item) => !isNoActionItem(item));

function ActionList(props: { section: SummarySection; done: ReadonlySet<string>; toggle: (key: string) => void }) {
  const { section, done, toggle } = props;
  return (
    <>
      {section.body !== "" && <Markdown text={section.body} />}
      <ul className="bv-sp-actions">
        {section.items.map((item, i) => {
          const key = `${section.index}:${i}`;
          if (isNoActionItem(item)) {
            return (
              <li key={key} className="bv-sp-actions__none">
                {plainText(item)}
              </li>
            );
          }
          return (
            <li key={key}>
              <label
                className={done.has(key) ? "bv-sp-actions__item bv-sp-actions__item--done" : "bv-sp-actions__item"}
              >
                <input type="checkbox" checked={done.has(key)} onChange={() => toggle(key)} />
                <Markdown text={item} />
              </label>
            </li>
          );
        })}
      </ul>
    </>
  );
}
