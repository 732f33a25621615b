// The home view ("This PC"): the standard places as tiles and the drives with their use,
// and the side list of places shown beside every view.
import type { FilesController, FilesState } from "./controller";
import { openFolderPath } from "./controller";
import { driveUsage } from "./format";
import { DriveIcon, FolderIcon } from "./icons";
import { samePath } from "./paths";

export function PlacesList({ files, state }: { files: FilesController; state: FilesState }) {
  const at = openFolderPath(state);
  const places = state.home?.places ?? [];
  return (
    <nav className="bv-files__side" aria-label="Quick access">
      <button
        type="button"
        className="bv-files__side-item"
        aria-current={at === undefined ? "page" : undefined}
        onClick={() => files.goHome()}
      >
        {files.homeName}
      </button>
      <p className="bv-files__side-title">Quick access</p>
      {places.map((place) => (
        <button
          key={place.path}
          type="button"
          className="bv-files__side-item"
          title={place.path}
          aria-current={at !== undefined && samePath(at, place.path, files.platform) ? "page" : undefined}
          onClick={() => void files.goTo(place.path)}
        >
          <FolderIcon />
          {place.label}
        </button>
      ))}
    </nav>
  );
}

export function HomeView({ files, state }: { files: FilesController; state: FilesState }) {
  const home = state.home;
  if (home === null) return <p className="bv-files__empty">Loading...</p>;
  return (
    <div className="bv-files__home">
      <section aria-label="Folders">
        <h3 className="bv-files__heading">{`Folders (${home.places.length})`}</h3>
        <div className="bv-files__tiles">
          {home.places.map((place) => (
            <button
              key={place.path}
              type="button"
              className="bv-files__tile"
              title={place.path}
              onDoubleClick={() => void files.goTo(place.path)}
              onKeyDown={(event) => event.key === "Enter" && void files.goTo(place.path)}
              onClick={() => void files.goTo(place.path)}
            >
              <FolderIcon />
              <span>{place.label}</span>
            </button>
          ))}
        </div>
      </section>
      <section aria-label="Devices and drives">
        <h3 className="bv-files__heading">{`Devices and drives (${home.drives.length})`}</h3>
        <ul className="bv-files__drives">
          {home.drives.map((drive) => {
            const usage = driveUsage(drive.totalBytes, drive.freeBytes);
            return (
              <li key={drive.path}>
                <button
                  type="button"
                  className="bv-files__drive"
                  title={drive.path}
                  onClick={() => void files.goTo(drive.path)}
                >
                  <DriveIcon />
                  <span className="bv-files__drive-text">
                    <span>{drive.label}</span>
                    {usage !== undefined && (
                      <>
                        <span
                          className="bv-files__usage"
                          role="meter"
                          aria-label={`${drive.label} used`}
                          aria-valuemin={0}
                          aria-valuemax={100}
                          aria-valuenow={usage.percent}
                        >
                          <span style={{ width: `${usage.percent}%` }} />
                        </span>
                        <span className="bv-files__muted">{usage.text}</span>
                      </>
                    )}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      </section>
    </div>
  );
}
