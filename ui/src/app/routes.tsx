import type { RouteObject } from "react-router";
import type { Bridge } from "../bridge";
import { ShellPage } from "../shell/ShellPage";

export function appRoutes(bridge: Bridge): RouteObject[] {
  return [{ path: "/", element: <ShellPage bridge={bridge} /> }];
}
