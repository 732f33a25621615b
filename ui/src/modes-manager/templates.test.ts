import { describe, expect, it } from "vitest";
import { builtInModes, templatePrompt } from "./templates";

describe("template prompts", () => {
  it("gives General none and unknown ids none", () => {
    expect(templatePrompt("general")).toBeUndefined();
    expect(templatePrompt("custom_1")).toBeUndefined();
  });

  it.each(builtInModes.filter((m) => m.id !== "general").map((m) => [m.label, m.id]))(
    "%s: the priority heading, then six bullets",
    (label, id) => {
      const lines = (templatePrompt(id) ?? "").split("\n");
      expect(lines[0]).toBe(`## Priority Mode: ${label}`);
      expect(lines).toHaveLength(7);
      expect(lines.slice(1).every((line) => line.startsWith("- ") && line.length > 10)).toBe(true);
    },
  );

  it("ends the sales prompt with the quoted words", () => {
    expect(templatePrompt("sales")?.split("\n").at(-1)).toBe(
      '- Be specific and commercial; never stall with generic "it depends" advice.',
    );
  });
});
