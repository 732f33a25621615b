import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { RouterProvider, createBrowserRouter } from "react-router";
import { appRoutes } from "./app/routes";
import { activeBridge } from "./bridge";

const root = document.getElementById("root");
if (root === null) throw new Error("index.html has no #root element");

const router = createBrowserRouter(appRoutes(activeBridge()));
createRoot(root).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
