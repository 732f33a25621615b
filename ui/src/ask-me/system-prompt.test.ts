import { describe, expect, it } from "vitest";
import { systemPrompt } from "./system-prompt";

describe("systemPrompt", () => {
  it("names the time zone, or says local when the system names none", () => {
    const now = Date.UTC(2025, 0, 6, 23, 5);
    expect(systemPrompt({ now, timeZone: "Asia/Tokyo" })).toMatch(
      /^Current date & time \(user's local\): Tuesday, January 7, 2025(?: at|,) 8:05 AM\. Timezone: Asia\/Tokyo\./,
    );
    expect(systemPrompt({ now, timeZone: undefined })).toContain(". Timezone: local. ");
  });
});
