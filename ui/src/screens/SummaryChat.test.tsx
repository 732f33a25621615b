import { screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { renderRoutes, testShell } from "../test-shell";
import SummaryChat from "./SummaryChat";

describe("the meeting page of the summary window", () => {
  it("takes back a summary-ready notice of its meeting that came before it opened", async () => {
    const card = { id: "c1", title: "Weekly sync", createdAt: 1, updatedAt: 2, summary: "All good.", transcript: [] };
    const t = testShell("summary", { db_get_conversation_by_id: card, db_get_meeting_chat_messages: [] });
    t.fake.handle("plugin:event|emit", () => null);
    const dismiss = vi.spyOn(t.shell.toaster, "dismiss");
    renderRoutes(
      t,
      [{ path: "/summary/chat", element: <SummaryChat /> }],
      "/summary/chat?conversationId=c1&awaitingSummary=1",
    );
    expect(await screen.findByRole("heading", { name: "Weekly sync" })).toBeTruthy();
    expect(dismiss).toHaveBeenCalledWith("summary-ready:c1");
  });
});
