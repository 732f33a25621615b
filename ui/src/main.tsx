import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "@fontsource-variable/inter";
import "./styles/tokens.css";
import "./styles/app.css";
import { App } from "./app/App";
import { clearChatSessionKeys } from "./assist-chat/snapshot";
import { activeBridge } from "./bridge";
import { bootWindow } from "./shell/boot";
import { sonnerSink } from "./shell/local-toasts";
import { createShell } from "./shell/shell";

const root = document.getElementById("root");
if (root === null) throw new Error("index.html has no #root element");

// Each load of the page starts without the assist chat exchanges an earlier load kept.
clearChatSessionKeys(window.sessionStorage);

const shell = bootWindow(activeBridge(), document, (bridge, timing) => createShell(bridge, timing, sonnerSink));
// The development replay harness: idle unless a development build hands out its configuration.
void import("./replay/start").then((replay) => replay.startReplayHarness(shell)).catch(() => {});
// Test builds hand the window's services to the browser harness.
if (__BV_TEST_TRANSPORTS__) (window as Window & { __bvShell?: unknown }).__bvShell = shell;
createRoot(root).render(
  <StrictMode>
    <App shell={shell} />
  </StrictMode>,
);
