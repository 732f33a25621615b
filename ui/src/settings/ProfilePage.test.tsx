import { act, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeHandler } from "../bridge/fake-transport";
import { renderRoutes, testShell } from "../test-shell";
import ProfilePage from "./ProfilePage";

// Decoding a picture needs a real image decoder: the test's decoder says what size each
// file has (a rejection is a file it cannot read).
const decoder = { size: vi.fn<(file: Blob) => Promise<{ width: number; height: number }>>() };

const ada = { id: "u1", name: "Ada  Byron King", email: "ada@example.com", avatar_url: null };

async function open(user: Record<string, unknown> = ada, handlers: Record<string, FakeHandler> = {}) {
  const t = testShell("summary", { get_current_user: user, get_backend_url: "http://127.0.0.1:9" });
  for (const [cmd, handler] of Object.entries(handlers)) t.fake.handle(cmd, handler);
  await waitFor(() => expect(t.shell.signIn.getState().user).not.toBeNull());
  renderRoutes(t, [{ path: "/profile", element: <ProfilePage /> }], "/profile");
  await screen.findByRole("heading", { name: "Profile Settings" });
  return t;
}

const field = (name: string) => screen.getByRole<HTMLInputElement>("textbox", { name });
const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });
const alert = () => screen.queryByRole("alert")?.textContent ?? null;

function choose(file: File) {
  const input = screen.getByTestId<HTMLInputElement>("avatar-chooser");
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  // What a browser shows for a chosen file, until the page resets the chooser.
  let value = `C:\\fakepath\\${file.name}`;
  Object.defineProperty(input, "value", {
    get: () => value,
    set: (next: string) => (value = next),
    configurable: true,
  });
  fireEvent.change(input);
  return input;
}

const png = (bytes: number, name = "me.png") => new File([new Uint8Array(bytes)], name, { type: "image/png" });

describe("the profile page", () => {
  beforeEach(() => {
    decoder.size.mockReset();
    decoder.size.mockResolvedValue({ width: 1200, height: 1200 });
    vi.stubGlobal("createImageBitmap", async (file: Blob) => ({ ...(await decoder.size(file)), close: () => {} }));
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(() => vi.unstubAllGlobals());

  it("splits the name, saves only a change, and follows the new profile", async () => {
    const t = await open(ada, { update_user_display_name: () => null });
    expect(field("First name").value).toBe("Ada");
    expect(field("Last name").value).toBe("Byron King");
    expect(field("Email Address").readOnly).toBe(true);
    expect(field("Email Address").value).toBe("ada@example.com");
    expect(button("Save Changes").disabled).toBe(true);
    type("Last name", " Byron King ");
    expect(button("Save Changes").disabled).toBe(true);
    type("Last name", "  Lovelace ");
    act(() => button("Save Changes").click());
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect(t.fake.invokesOf("update_user_display_name")[0]?.args).toEqual({ displayName: "Ada Lovelace" });
    expect([t.toasts[0]?.title, t.toasts[0]?.description]).toEqual([
      "Profile Changes Updated",
      "Your display name was updated successfully.",
    ]);
    act(() => t.fake.sendEvent("user:updated", { ...ada, name: "Ada Lovelace" }));
    await waitFor(() => expect(field("Last name").value).toBe("Lovelace"));
    expect(button("Save Changes").disabled).toBe(true);
  });

  it("refuses an empty name and restores the profile on Cancel", async () => {
    const t = await open();
    type("First name", "  ");
    type("Last name", "");
    act(() => button("Save Changes").click());
    expect(alert()).toBe("Name cannot be empty");
    expect(t.fake.invokesOf("update_user_display_name")).toHaveLength(0);
    act(() => button("Cancel").click());
    expect(field("First name").value).toBe("Ada");
    expect(field("Last name").value).toBe("Byron King");
    expect(alert()).toBeNull();
  });

  it.each([
    ["its text", () => Promise.reject("Display name is too long"), "Display name is too long"],
    ["the page's text when it gives none", () => Promise.reject(""), "Failed to update profile"],
  ])("shows a failed save with %s", async (_, handler, text) => {
    const t = await open(ada, { update_user_display_name: handler });
    type("First name", "Augusta");
    act(() => button("Save Changes").click());
    await waitFor(() => expect(alert()).toBe(text));
    expect(t.toasts).toHaveLength(0);
    expect(field("First name").value).toBe("Augusta");
  });

  it.each([
    ["a text file", new File(["hi"], "notes.txt", { type: "text/plain" }), "Please choose an image file (PNG or JPG)."],
    ["a PNG of 2 MB + 1 byte", png(2_097_153), "Image is too large. The maximum size is 2 MB."],
  ])("refuses %s before reading or sending it", async (_, file, text) => {
    const t = await open();
    const input = choose(file);
    await waitFor(() => expect(alert()).toBe(text));
    expect(decoder.size).not.toHaveBeenCalled();
    expect(t.fake.invokesOf("update_user_avatar_image")).toHaveLength(0);
    expect(input.value).toBe("");
  });

  it.each([
    [
      "a 1079 × 2000 image",
      () => Promise.resolve({ width: 1079, height: 2000 }),
      "Image is too small. It must be at least 1080×1080 pixels.",
    ],
    [
      "an image it cannot read",
      () => Promise.reject(new Error("corrupt")),
      "Couldn't read that image. Please try a different file.",
    ],
  ])("refuses %s before sending it", async (_, size, text) => {
    decoder.size.mockImplementation(size);
    const t = await open();
    choose(png(100));
    await waitFor(() => expect(alert()).toBe(text));
    expect(t.fake.invokesOf("update_user_avatar_image")).toHaveLength(0);
  });

  it("sends a valid picture as its bytes with its name and type", async () => {
    const t = await open(ada, { update_user_avatar_image: () => null });
    const file = new File([new Uint8Array([137, 80, 78, 71])], "portrait.png", { type: "image/png" });
    const input = choose(file);
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect(t.fake.invokesOf("update_user_avatar_image")[0]?.args).toEqual({
      imageBytes: [137, 80, 78, 71],
      filename: "portrait.png",
      mimeType: "image/png",
    });
    expect([t.toasts[0]?.title, t.toasts[0]?.description]).toEqual([
      "Profile picture updated",
      "Your profile picture was updated successfully.",
    ]);
    expect(input.value).toBe("");
  });

  it("shows a failed upload with the page's text when the back end gives none", async () => {
    await open(ada, { update_user_avatar_image: () => Promise.reject("") });
    choose(png(10));
    await waitFor(() => expect(alert()).toBe("Failed to upload avatar"));
  });

  it("shows the first letter of the name while there is no picture, and removes a picture", async () => {
    const t = await open(
      { ...ada, name: "ada", avatar_url: "/avatars/u1.png" },
      {
        fetch_image_as_base64: () => "data:image/png;base64,AAAA",
        remove_user_avatar: () => null,
      },
    );
    const avatar = button("Choose a profile picture");
    await waitFor(() => expect(avatar.querySelector("img")?.getAttribute("src")).toBe("data:image/png;base64,AAAA"));
    expect(t.fake.invokesOf("fetch_image_as_base64")[0]?.args).toEqual({ url: "http://127.0.0.1:9/avatars/u1.png" });
    act(() => button("Remove Picture").click());
    await waitFor(() => expect(t.toasts).toHaveLength(1));
    expect([t.toasts[0]?.title, t.toasts[0]?.description]).toEqual([
      "Profile picture removed",
      "Your profile picture was removed.",
    ]);
    act(() => t.fake.sendEvent("user:updated", { ...ada, name: "ada", avatar_url: null }));
    await waitFor(() => expect(avatar.textContent).toBe("A"));
    expect(button("Remove Picture").disabled).toBe(true);
  });

  it("shows a failed removal", async () => {
    await open(
      { ...ada, avatar_url: "https://cdn.example.com/a.png" },
      {
        remove_user_avatar: () => Promise.reject("Picture is in use"),
      },
    );
    act(() => button("Remove Picture").click());
    await waitFor(() => expect(alert()).toBe("Picture is in use"));
  });

  it("deletes the account only after confirmation", async () => {
    let answer: (value: unknown) => void = () => {};
    const t = await open(ada, { delete_account: () => new Promise((resolve) => (answer = resolve)) });
    act(() => button("Delete my account").click());
    const dialog = await screen.findByRole("alertdialog", { name: "Delete my account" });
    act(() => within(dialog).getByRole("button", { name: "Cancel" }).click());
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(t.fake.invokesOf("delete_account")).toHaveLength(0);
    act(() => button("Delete my account").click());
    const again = await screen.findByRole("alertdialog");
    act(() => within(again).getByRole("button", { name: "Delete account" }).click());
    expect(await within(again).findByRole("button", { name: "Deleting..." })).toBeTruthy();
    expect(within(again).getByRole<HTMLButtonElement>("button", { name: "Cancel" }).disabled).toBe(true);
    act(() => answer(null));
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(t.fake.invokesOf("delete_account")).toHaveLength(1);
    expect(alert()).toBeNull();
  });

  it("closes the confirmation and shows why a deletion failed", async () => {
    await open(ada, { delete_account: () => Promise.reject("") });
    act(() => button("Delete my account").click());
    const dialog = await screen.findByRole("alertdialog");
    act(() => within(dialog).getByRole("button", { name: "Delete account" }).click());
    await waitFor(() => expect(screen.queryByRole("alertdialog")).toBeNull());
    expect(alert()).toBe("Failed to delete account");
  });
});
