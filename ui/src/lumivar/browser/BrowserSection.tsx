// The Lumivar tab's "Browser" section: the tab strip (a middle click closes a tab; a
// pulsing dot marks a loading page) with "New tab", the address bar, the error line, and
// the empty page area that the native page covers. With no tab the area offers
// "Open a new tab", shows a spinner while one opens, or the failure with "Try again".
import { useEffect, useRef } from "react";
import { TabBar } from "../tab-strip/TabBar";
import { AddressBar } from "./AddressBar";
import { watchPageArea } from "./page-area";
import { shownTitle } from "./titles";
import { useBrowser } from "./use-browser";
import "./browser.css";

export function BrowserSection() {
  const { browser, state } = useBrowser();
  const area = useRef<HTMLDivElement>(null);
  useEffect(() => browser.show(), [browser]);
  useEffect(() => {
    const box = area.current;
    return box === null ? undefined : watchPageArea(box, browser);
  }, [browser]);
  const noTab = state.tabs.length === 0;
  const error = state.error;
  // With no tab, a failed new tab is told in the page area, beside its "Try again".
  const errorInArea = noTab && error?.retry === true;
  return (
    <div className="bv-tabbed bv-web">
      <TabBar
        label="Browser tabs"
        tabs={state.tabs.map((tab) => ({
          id: tab.id,
          title: shownTitle(tab),
          mark: tab.loading && <span className="bv-tabbed__dot bv-web__loading" aria-hidden="true" />,
        }))}
        selected={state.selected}
        onSelect={(id) => browser.select(id)}
        onClose={(id) => void browser.close(id)}
        // The order is this window's own.
        onReorder={(order) => browser.reorder(order)}
        middleClickCloses
        newLabel="New tab"
        onNew={() => void browser.openNew()}
      />
      <AddressBar browser={browser} state={state} />
      {error !== null && !errorInArea && (
        <div className="bv-web__error" role="alert">
          <span>{error.text}</span>
          {error.retry && (
            <button type="button" className="bv-web__link" onClick={() => void browser.openNew()}>
              Try again
            </button>
          )}
          <button type="button" className="bv-web__link" onClick={() => browser.dismissError()}>
            Dismiss
          </button>
        </div>
      )}
      <div ref={area} className="bv-tabbed__area bv-web__page">
        {noTab && (
          <div className="bv-web__empty">
            {errorInArea ? (
              <>
                <p className="bv-web__failure" role="alert">
                  {error.text}
                </p>
                <button type="button" className="bv-tabbed__open" onClick={() => void browser.openNew()}>
                  Try again
                </button>
              </>
            ) : state.opening > 0 || !state.loaded ? (
              <span className="bv-spinner" aria-hidden="true" />
            ) : (
              <button type="button" className="bv-tabbed__open" onClick={() => void browser.openNew()}>
                Open a new tab
              </button>
            )}
          </div>
        )}
      </div>
    </div>
  );
}
