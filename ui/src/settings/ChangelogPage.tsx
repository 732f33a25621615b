// "Changelog": what each release of BrisVale brought, newest first.
import type { Release } from "./changelog";
import { releaseMonth, releases, releaseVersion } from "./changelog";
import { PageFrame } from "./PageFrame";
import "./settings-pages.css";

export default function ChangelogPage() {
  return (
    <PageFrame title="Changelog" description="BrisVale improvements every day. See what's new.">
      <section className="bv-card" aria-labelledby="bv-changelog-index">
        <h3 id="bv-changelog-index" className="bv-card__title">
          Documentation Index
        </h3>
        <p className="bv-card__text">Explore all product updates, improvements, and feature releases for BrisVale.</p>
      </section>
      {releases.map((release) => (
        <ReleaseNotes key={release.version} release={release} />
      ))}
    </PageFrame>
  );
}

function ReleaseNotes({ release }: { release: Release }) {
  const id = `bv-release-${release.version.replace(/\W/g, "-")}`;
  return (
    <section className="bv-card bv-release" aria-labelledby={id}>
      <header className="bv-release__header">
        <h3 id={id} className="bv-release__version">
          {releaseVersion(release)}
        </h3>
        <span className="bv-release__month">{releaseMonth(release)}</span>
      </header>
      <ReleaseList title="New Features" items={release.features} />
      <ReleaseList title="Improvements" items={release.improvements} />
    </section>
  );
}

function ReleaseList({ title, items }: { title: string; items: readonly string[] }) {
  if (items.length === 0) return null;
  return (
    <div className="bv-release__group">
      <h4 className="bv-release__group-title">{title}</h4>
      <ul className="bv-release__list">
        {items.map((item) => (
          <li key={item}>{item}</li>
        ))}
      </ul>
    </div>
  );
}
