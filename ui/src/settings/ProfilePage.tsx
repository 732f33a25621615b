// "Profile Settings": the name (first and last), the picture with its checks, upload and
// removal, the e-mail address, and deleting the account. Failures show in a message box
// that clears itself; successes are toasts. Unsaved edits go with the page.
import { useRef, useState } from "react";
import { errorText } from "../shell/command-error";
import { useShell, useSignIn } from "../shell/ShellContext";
import { avatarSource } from "../titlebar/profile";
import { avatarProblem } from "./avatar-check";
import { DeleteAccountDialog } from "./DeleteAccountDialog";
import { readImageSize } from "./image-size";
import { PageFrame } from "./PageFrame";
import { ProfileAvatar } from "./ProfileAvatar";
import type { NameFields } from "./profile-form";
import { avatarLetter, displayNameOf, nameChanged, splitName } from "./profile-form";
import { useTimedMessage } from "./use-timed-message";
import "./settings-pages.css";

// The back end's text, or the page's own when it gave none.
const failure = (error: unknown, fallback: string): string => {
  const text = errorText(error).trim();
  return text === "" ? fallback : text;
};

export default function ProfilePage() {
  const { invoke, toaster } = useShell();
  const { user } = useSignIn();
  const [message, say] = useTimedMessage();
  const profileName = typeof user?.name === "string" ? user.name : "";
  const profile = splitName(profileName);
  const [form, setForm] = useState<NameFields>(profile);
  // The form follows the profile when it changes (a save here, an edit elsewhere).
  const [formFrom, setFormFrom] = useState(profileName);
  if (formFrom !== profileName) {
    setFormFrom(profileName);
    setForm(splitName(profileName));
  }
  const [saving, setSaving] = useState(false);
  const [pictureBusy, setPictureBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const chooser = useRef<HTMLInputElement>(null);
  const hasPicture = avatarSource(user?.avatar_url).kind !== "none";
  const email = typeof user?.email === "string" ? user.email : "";

  const cancel = () => {
    setForm(profile);
    say(null);
  };

  const save = async () => {
    const displayName = displayNameOf(form);
    if (displayName === "") {
      say("Name cannot be empty");
      return;
    }
    setSaving(true);
    try {
      await invoke("update_user_display_name", { displayName });
      say(null);
      void toaster.show("Profile Changes Updated", "Your display name was updated successfully.", {
        variant: "success",
      });
    } catch (error) {
      console.warn("[Profile] update_user_display_name failed:", error);
      say(failure(error, "Failed to update profile"));
    } finally {
      setSaving(false);
    }
  };

  const openChooser = () => chooser.current?.click();

  const upload = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    if (file === undefined) return;
    setPictureBusy(true);
    try {
      const problem = await avatarProblem(file, () => readImageSize(file));
      if (problem !== undefined) {
        say(problem);
        return;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      await invoke("update_user_avatar_image", {
        imageBytes: Array.from(bytes),
        filename: file.name,
        mimeType: file.type,
      });
      say(null);
      void toaster.show("Profile picture updated", "Your profile picture was updated successfully.", {
        variant: "success",
      });
    } catch (error) {
      console.warn("[Profile] update_user_avatar_image failed:", error);
      say(failure(error, "Failed to upload avatar"));
    } finally {
      // The same file may be chosen again after a fix elsewhere.
      input.value = "";
      setPictureBusy(false);
    }
  };

  const removePicture = async () => {
    setPictureBusy(true);
    try {
      await invoke("remove_user_avatar");
      say(null);
      void toaster.show("Profile picture removed", "Your profile picture was removed.", { variant: "success" });
    } catch (error) {
      console.warn("[Profile] remove_user_avatar failed:", error);
      say(failure(error, "Failed to remove picture"));
    } finally {
      setPictureBusy(false);
    }
  };

  // On success the back end signs the user out everywhere and the sign-in gate takes over.
  const deleteAccount = async () => {
    setDeleting(true);
    try {
      await invoke("delete_account");
    } catch (error) {
      console.warn("[Profile] delete_account failed:", error);
      say(failure(error, "Failed to delete account"));
    } finally {
      setDeleting(false);
      setConfirming(false);
    }
  };

  return (
    <PageFrame
      title="Profile Settings"
      description="Manage your profile and account settings"
      aside={
        <div className="bv-set-actions">
          <button type="button" className="bv-button" onClick={cancel}>
            Cancel
          </button>
          <button
            type="button"
            className="bv-button bv-button--primary"
            disabled={saving || !nameChanged(form, profile)}
            onClick={() => void save()}
          >
            Save Changes
          </button>
        </div>
      }
    >
      {message !== null && (
        <p className="bv-set-message" role="alert">
          {message}
        </p>
      )}
      <section className="bv-card bv-profile" aria-label="Profile">
        <div className="bv-profile__picture">
          <button
            type="button"
            className="bv-profile__avatar-button"
            aria-label="Choose a profile picture"
            disabled={pictureBusy}
            onClick={openChooser}
          >
            <ProfileAvatar avatarUrl={user?.avatar_url} letter={avatarLetter(user?.name, user?.email)} />
          </button>
          <div className="bv-profile__picture-actions">
            <button type="button" className="bv-button" disabled={pictureBusy} onClick={openChooser}>
              Change Picture
            </button>
            <button
              type="button"
              className="bv-button bv-button--ghost"
              disabled={pictureBusy || !hasPicture}
              onClick={() => void removePicture()}
            >
              Remove Picture
            </button>
          </div>
          <input
            ref={chooser}
            type="file"
            accept="image/*"
            className="bv-visually-hidden"
            tabIndex={-1}
            aria-hidden="true"
            data-testid="avatar-chooser"
            onChange={(event) => void upload(event.currentTarget)}
          />
        </div>
        <div className="bv-profile__names">
          <label className="bv-set-field">
            <span className="bv-set-field__label">First name</span>
            <input
              className="bv-set-input"
              value={form.first}
              autoComplete="given-name"
              onChange={(event) => setForm({ ...form, first: event.target.value })}
            />
          </label>
          <label className="bv-set-field">
            <span className="bv-set-field__label">Last name</span>
            <input
              className="bv-set-input"
              value={form.last}
              autoComplete="family-name"
              onChange={(event) => setForm({ ...form, last: event.target.value })}
            />
          </label>
        </div>
        <label className="bv-set-field">
          <span className="bv-set-field__label">Email Address</span>
          <input className="bv-set-input" value={email} readOnly />
        </label>
      </section>
      <section className="bv-card bv-danger-zone" aria-labelledby="bv-danger-title">
        <h3 id="bv-danger-title" className="bv-card__title">
          Danger Zone
        </h3>
        <p className="bv-card__text">You can delete your account from here and all the data associated to it.</p>
        <div>
          <button type="button" className="bv-button bv-button--danger" onClick={() => setConfirming(true)}>
            Delete my account
          </button>
        </div>
      </section>
      <DeleteAccountDialog
        open={confirming}
        deleting={deleting}
        onCancel={() => setConfirming(false)}
        onDelete={() => void deleteAccount()}
      />
    </PageFrame>
  );
}
