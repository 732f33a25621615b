import { describe, expect, it } from "vitest";
import { readToastPayload } from "../shell/toasts";
import { testPolicy } from "../updates/test-policy";
import { meetingBody, meetingDetectedInput, toastInput, updateFallbackBody, updateInput } from "./sources";

describe("meetingDetectedInput", () => {
  it.each([
    { payload: { app: "Zoom" }, key: "Zoom", title: "Meeting detected in Zoom" },
    { payload: { app: "google Meet" }, key: "google Meet", title: "Meeting detected in Google Meet" },
    { payload: { app: "  teams " }, key: "teams", title: "Meeting detected in Teams" },
    { payload: { app: "" }, key: "unknown", title: "Meeting detected in a meeting app" },
    { payload: { app: 3 }, key: "unknown", title: "Meeting detected in a meeting app" },
    { payload: null, key: "unknown", title: "Meeting detected in a meeting app" },
  ])("$payload", ({ payload, key, title }) => {
    expect(meetingDetectedInput(payload)).toEqual({
      kind: "meeting-detected",
      key,
      title,
      body: meetingBody,
      cooldownMs: 300_000,
    });
  });
});

describe("toastInput", () => {
  const toast = (fields: Record<string, unknown>) => {
    const payload = readToastPayload({ title: "Saved", description: "All good", ...fields });
    if (payload === undefined) throw new Error("not a toast");
    return payload;
  };

  it.each([
    { name: "not asked to be recorded", fields: { recordInBell: false }, input: undefined },
    { name: "without a title", fields: { recordInBell: true, title: "" }, input: undefined },
    {
      name: "recorded under its id",
      fields: { recordInBell: true, id: "mode-save-failed" },
      input: { kind: "app-notice", key: "mode-save-failed", title: "Saved", body: "All good", cooldownMs: 60_000 },
    },
    {
      name: "recorded under its title without an id",
      fields: { recordInBell: true, id: "" },
      input: { kind: "app-notice", key: "Saved", title: "Saved", body: "All good", cooldownMs: 60_000 },
    },
    {
      name: "without a description, without a body",
      fields: { recordInBell: true, description: "" },
      input: { kind: "app-notice", key: "Saved", title: "Saved", cooldownMs: 60_000 },
    },
  ])("$name", ({ fields, input }) => {
    expect(toastInput(toast(fields))).toEqual(input);
  });
});

describe("updateInput", () => {
  it.each([
    { name: "no policy yet", policy: null, input: undefined },
    { name: "no update", policy: testPolicy({ updateAvailable: false, latestVersion: "1.3.0" }), input: undefined },
    { name: "a silent update", policy: testPolicy({ silent: true, latestVersion: "1.3.0" }), input: undefined },
    { name: "no version named", policy: testPolicy({ latestVersion: null }), input: undefined },
    { name: "an empty version", policy: testPolicy({ latestVersion: "" }), input: undefined },
    {
      name: "with notes",
      policy: testPolicy({ latestVersion: "1.3.0", notes: "Faster start." }),
      input: { kind: "update-available", key: "1.3.0", title: "Version 1.3.0 is available", body: "Faster start." },
    },
    {
      name: "without notes",
      policy: testPolicy({ latestVersion: "1.3.0", notes: "" }),
      input: { kind: "update-available", key: "1.3.0", title: "Version 1.3.0 is available", body: updateFallbackBody },
    },
  ])("$name", ({ policy, input }) => {
    expect(updateInput(policy)).toEqual(input === undefined ? undefined : { ...input, cooldownMs: 0 });
  });
});
