// The avatar button and its menu: the profile row with the environment badge, "Manage
// Modes", the "Dark Mode" switch, "Settings" and, while an update is available, its entry.
// The button carries the update signs. Escape or a click outside closes the menu.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { useEffect, useState } from "react";
import type { UserProfile } from "../auth/current-user";
import { useShell } from "../shell/ShellContext";
import { useTheme } from "../shell/ThemeProvider";
import { useUpdates } from "../updates";
import { Avatar } from "./Avatar";
import { displayName, environmentBadge } from "./profile";
import { updateMenuEntry, userButtonIndicator } from "./update-indicator";
import { WithUpdateSigns } from "./UpdateSigns";

export const modesFlag = "open-modes-on-mount";
export const openModesEvent = "onboarding:open-modes-manager";

function useBackendUrl(): string | null {
  const { invoke } = useShell();
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invoke<unknown>("get_backend_url").then(
      (answer) => current && setUrl(typeof answer === "string" ? answer : null),
      (error: unknown) => console.warn("[TitleBar] get_backend_url failed:", error),
    );
    return () => {
      current = false;
    };
  }, [invoke]);
  return url;
}

// The modes manager lives on the meetings page: there it opens at once; elsewhere the
// page opens it when it mounts.
function openModesManager(pathname: string, navigate: (to: string) => void) {
  if (pathname === "/summary" || pathname === "/") {
    window.dispatchEvent(new CustomEvent(openModesEvent));
    return;
  }
  try {
    sessionStorage.setItem(modesFlag, "1");
  } catch (error) {
    console.warn("[TitleBar] could not keep the modes flag:", error);
  }
  navigate("/summary");
}

export function UserMenu(props: { user: UserProfile; pathname: string; navigate: (to: string) => void }) {
  const theme = useTheme();
  const backendUrl = useBackendUrl();
  const name = displayName(props.user.name);
  const email = typeof props.user.email === "string" ? props.user.email : "";
  const badge = environmentBadge(backendUrl);
  const dark = theme.resolved === "dark";
  const updates = useUpdates();
  const indicator = userButtonIndicator(updates);
  const updateEntry = updateMenuEntry(updates);

  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          className={`bv-tb-user${indicator.status !== null ? " bv-tb-user--status" : ""}`}
          aria-label="Account menu"
        >
          <WithUpdateSigns indicator={indicator}>
            <Avatar name={name} avatarUrl={props.user.avatar_url} backendUrl={backendUrl} size={28} />
          </WithUpdateSigns>
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="bv-tb-menu" align="end" sideOffset={6} collisionPadding={8}>
          <DropdownMenu.Item className="bv-tb-menu__profile" onSelect={() => props.navigate("/profile")}>
            <Avatar name={name} avatarUrl={props.user.avatar_url} backendUrl={backendUrl} size={36} />
            <span className="bv-tb-menu__who">
              <span className="bv-tb-menu__name">{name}</span>
              {email !== "" && <span className="bv-tb-menu__email">{email}</span>}
            </span>
            {badge !== null && <span className={`bv-tb-env bv-tb-env--${badge.toLowerCase()}`}>{badge}</span>}
          </DropdownMenu.Item>
          <DropdownMenu.Separator className="bv-tb-menu__separator" />
          <DropdownMenu.Item
            className="bv-tb-menu__item"
            onSelect={() => openModesManager(props.pathname, props.navigate)}
          >
            Manage Modes
          </DropdownMenu.Item>
          <DropdownMenu.CheckboxItem
            className="bv-tb-menu__item"
            checked={dark}
            onCheckedChange={(on) => theme.setTheme(on ? "dark" : "light")}
            // The switch flips in place; the menu stays open.
            onSelect={(event) => event.preventDefault()}
          >
            Dark Mode
            <span className={`bv-tb-switch${dark ? " bv-tb-switch--on" : ""}`} aria-hidden="true" />
          </DropdownMenu.CheckboxItem>
          <DropdownMenu.Item className="bv-tb-menu__item" onSelect={() => props.navigate("/settings")}>
            Settings
          </DropdownMenu.Item>
          {updateEntry !== null && (
            <DropdownMenu.Item
              className="bv-tb-menu__item bv-tb-menu__update"
              onSelect={() => {
                if (updateEntry.action === "restart") void updates.startUpdate(updates.policy?.downloadUrl ?? null);
                else props.navigate("/settings");
              }}
            >
              {updateEntry.label}
              {updateEntry.badge !== null && <span className="bv-tb-update-badge">{updateEntry.badge}</span>}
            </DropdownMenu.Item>
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
