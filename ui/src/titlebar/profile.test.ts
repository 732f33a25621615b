import { describe, expect, it } from "vitest";
import { avatarSource, createRefreshGate, displayName, environmentBadge, initials, joinBackendUrl } from "./profile";

describe("the environment badge", () => {
  it.each([
    ["http://localhost:8000", "LOCAL"],
    ["http://127.0.0.1:3001/api", "LOCAL"],
    ["http://0.0.0.0", "LOCAL"],
    ["HTTP://LOCALHOST", "LOCAL"],
    ["localhost:8000", "LOCAL"],
    ["https://api.brisvale.example", null],
    ["https://dev.brisvale.example", "DEV"],
    ["https://api-dev.example", "DEV"],
    ["https://api.dev-eu.example", "DEV"],
    ["https://api.example/dev", "DEV"],
    ["https://api.example/dev/", "DEV"],
    ["https://API.STAGING.example", "DEV"],
    ["https://stg.example", "DEV"],
    ["https://mydev.example", null],
    ["https://devices.example", null],
    ["https://api.development.example", null],
    ["https://api.stg2.example", null],
    ["https://localhost.example", null],
    ["", null],
    [null, null],
  ])("%j shows %j", (address, badge) => {
    expect(environmentBadge(address)).toBe(badge);
  });
});

describe("initials and names", () => {
  it.each([
    ["Ada Lovelace", "AL"],
    ["ada", "A"],
    ["  grace   brewster hopper ", "GB"],
    ["élodie durand", "ÉD"],
    ["", ""],
  ])("%j gives %j", (name, expected) => {
    expect(initials(name)).toBe(expected);
  });

  it.each([
    ["Ada", "Ada"],
    ["  ", "User"],
    [undefined, "User"],
    [42, "User"],
  ])("the name %j reads %j", (name, expected) => {
    expect(displayName(name)).toBe(expected);
  });
});

describe("the avatar", () => {
  it.each([
    [null, { kind: "none" }],
    ["", { kind: "none" }],
    ["https://cdn.example/a.png", { kind: "direct", url: "https://cdn.example/a.png" }],
    ["HTTPS://cdn.example/a.png", { kind: "direct", url: "HTTPS://cdn.example/a.png" }],
    ["http://cdn.example/a.png", { kind: "fetch", url: "http://cdn.example/a.png" }],
    ["/media/avatars/u1.png", { kind: "backend", path: "/media/avatars/u1.png" }],
    ["media/avatars/u1.png", { kind: "backend", path: "media/avatars/u1.png" }],
  ])("%j comes from %j", (url, source) => {
    expect(avatarSource(url)).toEqual(source);
  });

  it.each([
    ["https://api.example", "/media/a.png", "https://api.example/media/a.png"],
    ["https://api.example/", "/media/a.png", "https://api.example/media/a.png"],
    ["https://api.example///", "media/a.png", "https://api.example/media/a.png"],
    ["https://api.example", "media/a.png", "https://api.example/media/a.png"],
    ["https://api.example/v1", "/a.png", "https://api.example/v1/a.png"],
  ])("%j and %j join to %j", (base, path, expected) => {
    expect(joinBackendUrl(base, path)).toBe(expected);
  });
});

it("lets a focus refresh the profile at most once every 30 s", () => {
  const gate = createRefreshGate();
  expect([0, 10_000, 29_999, 30_000, 45_000, 60_001].map(gate)).toEqual([true, false, false, true, false, true]);
});
