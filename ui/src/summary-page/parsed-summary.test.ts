import { describe, expect, it } from "vitest";
import { isNoActionItem, parseSummary, sectionId } from "./parsed-summary";

describe("sectionId", () => {
  it.each([
    [0, "Key Points", "summary-sec-0-key-points"],
    [2, "Next Steps & Owners", "summary-sec-2-next-steps-owners"],
    [1, "**Q3 Plan**", "summary-sec-1-q3-plan"],
    [3, "Décisions prises", "summary-sec-3-décisions-prises"],
    [4, "  -- Risks! --  ", "summary-sec-4-risks"],
    [5, "🚀 ✨", "summary-sec-5"],
    [6, "", "summary-sec-6"],
  ])("section %i headed %j is %j", (index, heading, id) => {
    expect(sectionId(index, heading)).toBe(id);
  });
});

describe("isNoActionItem", () => {
  it.each([
    ["No action items.", true],
    ["No action item", true],
    ["no next steps were agreed", true],
    ["No specific next steps mentioned.", true],
    ["**No action items**", true],
    ["No next step", true],
    ["Notify Dana about the budget", false],
    ["No-code prototype review with Sam", false],
    ["Nobody owns the action items yet", false],
    ["Send the deck; no action items for Lee", false],
  ])("%j → %s", (item, excluded) => {
    expect(isNoActionItem(item)).toBe(excluded);
  });
});

describe("parseSummary", () => {
  it("takes the text before the first heading as the overview", () => {
    const parsed = parseSummary("We agreed on the Q3 plan.\n\n## Key Points\n- Budget approved\n");
    expect(parsed.overview).toBe("We agreed on the Q3 plan.");
    expect(parsed.overviewSection).toBeUndefined();
    expect(parsed.sections.map((s) => [s.id, s.items])).toEqual([["summary-sec-0-key-points", ["Budget approved"]]]);
  });

  it("otherwise takes the first section that has text but no list", () => {
    const parsed = parseSummary(
      [
        "## Key Points",
        "Intro line",
        "- a point",
        "### Summary",
        "The team met about hiring.",
        "Two roles are open.",
        "## Notes",
        "Later text",
      ].join("\n"),
    );
    expect(parsed.overview).toBe("The team met about hiring.\nTwo roles are open.");
    expect(parsed.overviewSection).toBe(1);
  });

  it("has no overview when no section qualifies", () => {
    const parsed = parseSummary("## Key Points\n- one\n## Next Steps\n- two");
    expect(parsed.overview).toBe("");
    expect(parsed.overviewSection).toBeUndefined();
  });

  it.each([
    ["Next Steps", ["Send the deck"]],
    ["Next step", ["Send the deck"]],
    ["Action Items", ["Send the deck"]],
    ["**Action items & owners**", ["Send the deck"]],
    ["Follow-ups", ["Send the deck"]],
    ["Follow up", ["Send the deck"]],
    ["To-dos", ["Send the deck"]],
    ["TODO", ["Send the deck"]],
    ["Key Points", []],
    ["Decisions", []],
  ])("collects the items of a section headed %j", (heading, items) => {
    const parsed = parseSummary(`Overview.\n\n## ${heading}\n- Send the deck\n`);
    expect(parsed.actionItems.map((a) => a.text)).toEqual(items);
  });

  it("reads bullets, numbers and check boxes, and leaves out the 'no action items' kind", () => {
    const parsed = parseSummary(
      [
        "## Next Steps",
        "Owners are tentative.",
        "- [ ] Dana sends the deck",
        "* [x] Lee books the room",
        "1. Sam drafts the memo",
        "2) Kim checks the numbers",
        "- No specific next steps mentioned.",
        "## Action Items",
        "- No action items.",
      ].join("\n"),
    );
    expect(parsed.actionItems).toEqual([
      { section: 0, text: "Dana sends the deck" },
      { section: 0, text: "Lee books the room" },
      { section: 0, text: "Sam drafts the memo" },
      { section: 0, text: "Kim checks the numbers" },
    ]);
    expect(parsed.sections[0]?.body).toBe("Owners are tentative.");
    expect(parsed.sections[1]?.items).toEqual(["No action items."]);
    expect(parsed.sections.map((s) => s.isActionSection)).toEqual([true, true]);
  });

  it("does not take a heading or a bullet inside a code fence", () => {
    const parsed = parseSummary(["## Notes", "```", "# not a heading", "- not an item", "```", "## End"].join("\n"));
    expect(parsed.sections.map((s) => s.heading)).toEqual(["Notes", "End"]);
    expect(parsed.sections[0]?.items).toEqual([]);
    expect(parsed.sections[0]?.markdown).toBe("```\n# not a heading\n- not an item\n```");
  });

  it("reads the stand-in summary made when the AI service fails", () => {
    const parsed = parseSummary(
      [
        "### Summary",
        "Automatic summary could not be generated.",
        "",
        "## Key Points",
        "- Transcript captured during this meeting.",
        "",
        "## Next Steps",
        "- No specific next steps mentioned.",
      ].join("\n"),
    );
    expect(parsed.overview).toBe("Automatic summary could not be generated.");
    expect(parsed.sections.map((s) => s.id)).toEqual([
      "summary-sec-0-summary",
      "summary-sec-1-key-points",
      "summary-sec-2-next-steps",
    ]);
    expect(parsed.actionItems).toEqual([]);
  });

  it("treats CRLF line ends like LF", () => {
    const parsed = parseSummary("Intro\r\n## Next Steps\r\n- Call Ana\r\n");
    expect(parsed.overview).toBe("Intro");
    expect(parsed.actionItems).toEqual([{ section: 0, text: "Call Ana" }]);
  });
});
