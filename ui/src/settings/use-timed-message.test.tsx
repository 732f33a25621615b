import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTimedMessage } from "./use-timed-message";

describe("the message box", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("clears a message after 5000 ms, counted from the newest one", () => {
    const { result } = renderHook(() => useTimedMessage());
    act(() => result.current[1]("Name cannot be empty"));
    act(() => {
      vi.advanceTimersByTime(4000);
    });
    act(() => result.current[1]("Failed to update profile"));
    act(() => {
      vi.advanceTimersByTime(4999);
    });
    expect(result.current[0]).toBe("Failed to update profile");
    act(() => {
      vi.advanceTimersByTime(1);
    });
    expect(result.current[0]).toBeNull();
  });

  it("clears at once on request, and a later timer does not clear a newer message early", () => {
    const { result } = renderHook(() => useTimedMessage());
    act(() => result.current[1]("first"));
    act(() => result.current[1](null));
    expect(result.current[0]).toBeNull();
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    act(() => result.current[1]("second"));
    act(() => {
      vi.advanceTimersByTime(2500);
    });
    expect(result.current[0]).toBe("second");
  });
});
