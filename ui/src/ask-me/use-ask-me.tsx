// The answer panel's state for a component, over the window's shell.
import { useEffect, useState } from "react";
import { answerDeps } from "../answer";
import { useShell } from "../shell/ShellContext";
import type { AskMe, AskView } from "./controller";
import { closedView, createAskMe } from "./controller";

export function useAskMe(): [AskView, AskMe] {
  const shell = useShell();
  const [view, setView] = useState<AskView>(closedView);
  const [askMe] = useState(() => createAskMe({ answer: answerDeps(shell), onChange: setView }));
  useEffect(() => () => askMe.dispose(), [askMe]);
  return [view, askMe];
}
