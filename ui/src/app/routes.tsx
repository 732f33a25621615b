// The route table of a window. Every page is loaded the first time its route shows; the
// summary and settings layouts catch a page that fails to render or to load and show the
// reload screen.
import { Navigate } from "react-router";
import type { RouteObject } from "react-router";
import { RouteErrorScreen } from "../shell/ReloadScreen";
import type { WindowKind } from "../shell/window-kind";
import { settingsEntries } from "../settings/entries";
import { RootLayout, SummaryLayout } from "./layouts";

const page = (load: () => Promise<{ default: React.ComponentType }>) => async () => ({
  Component: (await load()).default,
});

function indexRoute(kind: WindowKind): RouteObject {
  switch (kind.kind) {
    case "summary":
      return { index: true, element: <Navigate to="/summary" replace /> };
    case "dashboard":
      return { index: true, element: <Navigate to="/profile" replace /> };
    default:
      return { index: true, lazy: page(() => import("../screens/AssistBarHome")) };
  }
}

function settingsRoute(path: string): RouteObject {
  if (path === "/audio") return { path: "audio", lazy: page(() => import("../audio/AudioPage")) };
  if (path === "/calendar") return { path: "calendar", lazy: page(() => import("../calendar/CalendarPage")) };
  if (path === "/shortcuts") return { path: "shortcuts", lazy: page(() => import("../shortcuts/ShortcutsPage")) };
  if (path === "/speaker-verification") {
    return { path: "speaker-verification", lazy: page(() => import("../speakers/ParticipantsPage")) };
  }
  if (path === "/mcp") return { path: "mcp", lazy: page(() => import("../settings/mcp/McpPage")) };
  if (path === "/lumivar") return { path: "lumivar", lazy: page(() => import("../settings/LumivarPage")) };
  if (path === "/settings") return { path: "settings", lazy: page(() => import("../settings/GeneralPage")) };
  if (path === "/profile") return { path: "profile", lazy: page(() => import("../settings/ProfilePage")) };
  if (path === "/language") return { path: "language", lazy: page(() => import("../settings/LanguagePage")) };
  if (path === "/changelog") return { path: "changelog", lazy: page(() => import("../settings/ChangelogPage")) };
  if (path === "/customer-support") {
    return { path: "customer-support", lazy: page(() => import("../settings/SupportPage")) };
  }
  return { path: path.slice(1), lazy: page(() => import("../settings/EmptySettingsPage")) };
}

export function windowRoutes(kind: WindowKind): RouteObject[] {
  return [
    {
      path: "/",
      element: <RootLayout />,
      children: [
        indexRoute(kind),
        {
          element: <SummaryLayout />,
          errorElement: <RouteErrorScreen />,
          children: [
            { path: "summary", lazy: page(() => import("../screens/SummaryHome")) },
            { path: "summary/chat", lazy: page(() => import("../screens/SummaryChat")) },
          ],
        },
        {
          lazy: page(() => import("../settings/SettingsLayout")),
          errorElement: <RouteErrorScreen />,
          children: settingsEntries.map((entry) => settingsRoute(entry.path)),
        },
        // The assist bar's window is opened at its entry document's own address.
        { path: "index.html", element: <Navigate to="/" replace /> },
        { path: "*", element: null },
      ],
    },
  ];
}
