import { describe, expect, it } from "vitest";
import { makeTab } from "../terminal/fake-terminal";
import { agentTabFor, anyAgentTab, meetingEndSteps, meetingOfOrigin, sameFolder } from "./tab-match";

describe("sameFolder", () => {
  it.each([
    ["/home/ana/Proj", "/home/ana/Proj/", "linux", true],
    ["C:\\Users\\Ana\\Proj", "c:/users/ana/proj", "windows", true],
    ["/home/ana/Proj", "/home/ana/proj", "linux", true],
    ["/Users/ana/Proj", "/Users/ana/proj", "macos", false],
    ["/Users/ana/Proj//", "/Users/ana/Proj", "macos", true],
    ["/home/ana/Proj", "/home/ana/Project", "linux", false],
    ["/", "/", "linux", true],
  ])("%s and %s on %s: %s", (a, b, platform, same) => {
    expect(sameFolder(a, b, platform)).toBe(same);
  });
});

describe("meetingOfOrigin", () => {
  it.each([
    ["sales\nmeeting-7", "meeting-7"],
    ["sales\n", ""],
    ["sales", ""],
    [null, ""],
  ])("%j belongs to %j", (origin, meeting) => {
    expect(meetingOfOrigin(origin)).toBe(meeting);
  });
});

describe("agentTabFor", () => {
  const origin = "sales\nm1";
  const tabs = [
    makeTab({ id: "shell", cwd: "/srv/app", origin }),
    makeTab({ id: "other-meeting", agent: { kind: "claude" }, cwd: "/srv/app", origin: "sales\nm0" }),
    makeTab({ id: "ended", agent: { kind: "claude" }, cwd: "/srv/app", origin, exited: true }),
    makeTab({ id: "codex", agent: { kind: "codex" }, cwd: "/srv/app", origin }),
    makeTab({ id: "private", agent: { kind: "claude" }, cwd: "/home/ana", origin, private: true }),
    makeTab({ id: "folder", agent: { kind: "claude" }, cwd: "/srv/app/", origin }),
  ];

  it("finds the running tab of the agent, origin and folder", () => {
    expect(agentTabFor(tabs, "claude", origin, "/srv/app", "linux")?.id).toBe("folder");
    expect(agentTabFor(tabs, "codex", origin, "/srv/app", "linux")?.id).toBe("codex");
    expect(agentTabFor(tabs, "claude", origin, "/srv/other", "linux")).toBeUndefined();
  });

  it("without a folder, finds only the agent's private tab", () => {
    expect(agentTabFor(tabs, "claude", origin, null, "linux")?.id).toBe("private");
    expect(agentTabFor(tabs, "codex", origin, null, "linux")).toBeUndefined();
  });

  it("finds any running tab of the agent for the origin", () => {
    expect(anyAgentTab(tabs, "claude", origin)?.id).toBe("private");
    expect(anyAgentTab(tabs, "pi", origin)).toBeUndefined();
  });
});

describe("meetingEndSteps", () => {
  const tabs = [
    makeTab({ id: "agent", agent: { kind: "claude" }, origin: "sales\nm1" }),
    makeTab({ id: "ended", agent: { kind: "codex" }, origin: "sales\nm1", exited: true }),
    makeTab({ id: "shell", origin: "sales\nm1" }),
    makeTab({ id: "current", agent: { kind: "claude" }, origin: "sales\nm2" }),
    makeTab({ id: "no-meeting", agent: { kind: "claude" }, origin: "sales\n" }),
    makeTab({ id: "no-origin" }),
  ];

  it("ends the running tabs and closes the ended agent tabs of other meetings", () => {
    expect(meetingEndSteps(tabs, "m2", new Set())).toEqual([
      { id: "agent", step: "end", clearOrigin: false },
      { id: "ended", step: "close", clearOrigin: false },
      { id: "shell", step: "end", clearOrigin: true },
    ]);
  });

  it("skips the tabs already handled; once the meeting stopped, its own tabs are another's too", () => {
    expect(meetingEndSteps(tabs, null, new Set(["agent", "ended", "shell"])).map((s) => s.id)).toEqual(["current"]);
  });
});
