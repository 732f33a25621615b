import { describe, expect, it } from "vitest";
import { commandRows } from "../testing/command-rows";
import { openUrlCommand } from "./join";

// The calendar screens' commands as the back end's router reads them.
describe("the calendar's commands", () => {
  it.each([
    ["get_calendar_events", []],
    ["delete_calendar_event", ["eventId"]],
    ["create_calendar_event", ["eventData"]],
    ["connect_google_calendar", []],
    [openUrlCommand, ["url", "with"]],
  ])("%s takes %j", (cmd, keys) => {
    expect(commandRows().get(cmd)).toEqual(keys);
  });
});
