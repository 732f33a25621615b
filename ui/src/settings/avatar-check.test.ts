import { describe, expect, it, vi } from "vitest";
import { avatarProblem, maxAvatarBytes } from "./avatar-check";

const big = "Image is too large. The maximum size is 2 MB.";
const small = "Image is too small. It must be at least 1080×1080 pixels.";
const notImage = "Please choose an image file (PNG or JPG).";
const unreadable = "Couldn't read that image. Please try a different file.";

describe("the checks of a chosen profile picture", () => {
  it.each([
    ["a text file", { type: "text/plain", size: 10 }, { width: 2000, height: 2000 }, notImage],
    ["a file without a type", { type: "", size: 10 }, { width: 2000, height: 2000 }, notImage],
    ["a PNG of 2 MB + 1 byte", { type: "image/png", size: maxAvatarBytes + 1 }, { width: 2000, height: 2000 }, big],
    ["a PNG of exactly 2 MB", { type: "image/png", size: maxAvatarBytes }, { width: 1080, height: 1080 }, undefined],
    ["a 1079 × 2000 image", { type: "image/jpeg", size: 10 }, { width: 1079, height: 2000 }, small],
    ["a 2000 × 1079 image", { type: "image/webp", size: 10 }, { width: 2000, height: 1079 }, small],
    ["an oversized text file", { type: "text/plain", size: maxAvatarBytes + 1 }, { width: 1, height: 1 }, notImage],
  ])("%s", async (_, file, size, problem) => {
    expect(await avatarProblem(file, () => Promise.resolve(size))).toBe(problem);
  });

  it("reports a picture it cannot decode, and decodes nothing it already refused", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const broken = vi.fn(() => Promise.reject(new Error("bad PNG header")));
    expect(await avatarProblem({ type: "image/png", size: 10 }, broken)).toBe(unreadable);
    expect(await avatarProblem({ type: "image/png", size: maxAvatarBytes + 1 }, broken)).toBe(big);
    expect(broken).toHaveBeenCalledTimes(1);
  });
});
