import { describe, expect, it } from "vitest";
import { emptyHistory, folder, goBack, goForward, home, visit } from "./history";

describe("history", () => {
  it("goes back and forward like a web browser", () => {
    let history = visit(emptyHistory, home);
    history = visit(history, folder("/a"));
    const back = goBack(history, folder("/b"));
    expect(back?.to).toEqual(folder("/a"));
    const forward = goForward(back!.history, folder("/a"));
    expect(forward?.to).toEqual(folder("/b"));
    expect(forward?.history).toEqual(history);
  });

  it("empties the forward list on a new visit and has nothing to go to at the ends", () => {
    const back = goBack(visit(emptyHistory, home), folder("/a"))!;
    expect(back.history.forward).toHaveLength(1);
    expect(visit(back.history, home).forward).toEqual([]);
    expect(goBack(emptyHistory, home)).toBeUndefined();
    expect(goForward(emptyHistory, home)).toBeUndefined();
  });
});
