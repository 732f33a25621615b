// The frame of a settings page: a header with title, description and an optional slot on
// the right, and a scrolling body.
import type { ReactNode } from "react";

export function PageFrame(props: { title: string; description: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <section className="bv-page" aria-labelledby="bv-page-title">
      <header className="bv-page__header">
        <div>
          <h2 id="bv-page-title" className="bv-page__title">
            {props.title}
          </h2>
          <p className="bv-page__description">{props.description}</p>
        </div>
        {props.aside !== undefined && <div className="bv-page__aside">{props.aside}</div>}
      </header>
      <div className="bv-page__body">{props.children}</div>
    </section>
  );
}
