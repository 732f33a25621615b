// The layouts around the pages: the root, which keeps the summary window's last summary
// location and follows the dialog-route events, and the summary layout.
import { Outlet, useLocation, useNavigate } from "react-router";
import { useEffect, useRef } from "react";
import { useEvent, useShell } from "../shell/ShellContext";

const isSummaryPath = (path: string) => path === "/summary" || path === "/summary/chat";

export function RootLayout() {
  const shell = useShell();
  const location = useLocation();
  const navigate = useNavigate();
  const remembered = useRef<{ pathname: string; search: string; hash: string }>({
    pathname: "/summary",
    search: "",
    hash: "",
  });
  const summaryWindow = shell.kind.kind === "summary";

  useEffect(() => {
    if (summaryWindow && isSummaryPath(location.pathname)) remembered.current = location;
  }, [location, summaryWindow]);

  useEvent<unknown>("open-dashboard-dialog-route", (payload) => {
    if (!summaryWindow || typeof payload !== "string" || !payload.startsWith("/")) return;
    const background = isSummaryPath(location.pathname) ? location : remembered.current;
    void navigate(payload, { state: { backgroundLocation: background } });
  });
  useEvent("onboarding:close-dialog", () => {
    if (!summaryWindow) return;
    const back = remembered.current;
    void navigate(`${back.pathname}${back.search}${back.hash}`);
  });

  return <Outlet />;
}

export function SummaryLayout() {
  return (
    <div className="bv-summary-layout">
      <Outlet />
    </div>
  );
}
