// What the page says when the meeting's card cannot be shown: kept in the recovery spool
// (with saving the transcript to a file), not saved at all (with quitting), or not there.
import { useState } from "react";
import { errorText } from "./card-write";
import type { SpoolState } from "./page-loader";
import type { PageServices } from "./page-services";

export function MissingMeeting(props: {
  conversationId: string;
  spool: SpoolState | undefined;
  error: string | undefined;
  services: PageServices;
}) {
  const { conversationId, spool, error, services } = props;
  const [exporting, setExporting] = useState(false);

  if (spool === "checking") {
    return (
      <div className="bv-sp-state" role="status" aria-busy="true">
        <span className="bv-spinner" aria-hidden="true" />
      </div>
    );
  }

  if (spool === "none") {
    return (
      <div className="bv-sp-state bv-sp-state--card">
        <h1 className="bv-sp-state__title">Couldn&apos;t save this meeting</h1>
        <p className="bv-sp-state__text">Please Quit Brisvale and try again.</p>
        <button
          type="button"
          className="bv-button bv-button--primary"
          onClick={() =>
            void services
              .invoke("quit_app")
              .catch((e: unknown) => services.log("[Summary] quit_app failed", errorText(e)))
          }
        >
          Close Brisvale
        </button>
      </div>
    );
  }

  if (spool !== undefined) {
    const save = async () => {
      setExporting(true);
      try {
        await services.invoke("spool_export_transcript", { conversationId });
      } catch (e) {
        services.log("[Summary] spool_export_transcript failed", errorText(e));
        services.notify({ title: "Couldn't save the transcript", description: errorText(e), variant: "error" });
      } finally {
        setExporting(false);
      }
    };
    return (
      <div className="bv-sp-state bv-sp-state--card">
        <h1 className="bv-sp-state__title">This meeting is not in your history yet</h1>
        <p className="bv-sp-state__text">
          Brisvale could not save it to its database, but the transcript is kept in{" "}
          <span className="bv-sp-path">{spool.path}</span>. It is restored automatically once saving works again (reopen
          Brisvale), or you can save the transcript to a file now.
        </p>
        <button type="button" className="bv-button bv-button--primary" disabled={exporting} onClick={() => void save()}>
          Save transcript to file
        </button>
      </div>
    );
  }

  return (
    <div className="bv-sp-state bv-sp-state--card">
      <h1 className="bv-sp-state__title">Summary not available</h1>
      {error !== undefined && <p className="bv-sp-state__text">{error}</p>}
    </div>
  );
}
