// The bar's settings menu: a popover under (or, near the screen's bottom, over) the bar with
// the bar's opacity. Opening it first grows the window so the menu fits; closing it gives
// the panel its own height back.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import { BarButton } from "./BarButton";
import { GearIcon } from "./icons";
import { opacityKey, opacityPercent, readOpacity, setOpacityPercent } from "./opacity";
import { useAssistWindow, useDocked } from "./window-hooks";

export const settingsLabel = "Bar settings";
export const opacityLabel = "Bar opacity";

// The stored opacity, following changes from this window's other screens and other windows.
export function useBarOpacity(): number {
  const { store } = useShell();
  const stored = useSyncExternalStore(
    (listener) => store.onKeyChange(opacityKey, listener),
    () => store.get(opacityKey),
  );
  return readOpacity(stored);
}

export function BarSettings({ capturing, cluster }: { capturing: boolean; cluster: () => Element | null }) {
  const shell = useShell();
  const bar = useAssistWindow();
  const [open, setOpen] = useState(false);
  // Docked, the bar rests at the window's bottom: the menu opens over it.
  const side = useDocked() ? "above" : "below";
  const opacity = useBarOpacity();
  const menu = useRef<HTMLDivElement>(null);

  const show = async () => {
    await bar.heights.menuOpening();
    setOpen(true);
  };
  const hide = () => {
    setOpen(false);
    bar.heights.menuClosed(capturing);
  };

  useEffect(() => {
    if (!open) return;
    const key = (event: KeyboardEvent) => {
      if (event.key === "Escape") hide();
    };
    const press = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (menu.current?.contains(target) || cluster()?.contains(target)) return;
      hide();
    };
    window.addEventListener("keydown", key);
    window.addEventListener("mousedown", press, true);
    return () => {
      window.removeEventListener("keydown", key);
      window.removeEventListener("mousedown", press, true);
    };
  });

  const percent = opacityPercent(opacity);
  return (
    <>
      <BarButton
        tip={settingsLabel}
        label={settingsLabel}
        className="bv-bar-icon-button"
        pressed={open}
        onClick={() => (open ? hide() : void show())}
      >
        <GearIcon />
      </BarButton>
      {open && (
        <div
          ref={menu}
          className={`bv-bar-menu bv-bar-menu--${side}`}
          role="dialog"
          aria-label={settingsLabel}
          data-assist-hit=""
          data-no-drag=""
        >
          <label className="bv-bar-menu__row">
            <span className="bv-bar-menu__label">{opacityLabel}</span>
            <span className="bv-bar-menu__value">{percent}%</span>
            <input
              type="range"
              className="bv-bar-menu__slider"
              min={0}
              max={100}
              step={1}
              value={percent}
              aria-valuetext={`${percent}%`}
              onChange={(event) =>
                setOpacityPercent(
                  {
                    get: (key) => shell.store.get(key),
                    set: (key, value) => shell.store.set(key, value),
                    announce: (key, oldValue, newValue) =>
                      window.dispatchEvent(
                        new StorageEvent("storage", { key, oldValue, newValue, storageArea: localStorage }),
                      ),
                  },
                  Number(event.currentTarget.value),
                )
              }
            />
          </label>
        </div>
      )}
    </>
  );
}
