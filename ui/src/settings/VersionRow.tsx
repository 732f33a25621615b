// The general page's "Version" row: the running version, "Check for updates" (which asks
// the back end for the update policy itself and hands a valid answer to the update
// provider), and, while the last policy offers an update, the button that runs it.
import { useEffect, useState } from "react";
import { useShell } from "../shell/ShellContext";
import { SettingRow } from "./SettingRow";
import type { UpdatePolicy } from "./updates-slot";
import { readUpdatePolicy, updateButtonLabel, useUpdates } from "./updates-slot";
import type { VersionRead } from "./version-check";
import { updateButtonIdleLabel, updateCheckNotice, versionLine } from "./version-check";

function useAppVersion(): VersionRead {
  const { invoke } = useShell();
  const [read, setRead] = useState<VersionRead>({ status: "loading" });
  useEffect(() => {
    let current = true;
    invoke<unknown>("get_app_version").then(
      (answer) => {
        if (!current) return;
        setRead(
          typeof answer === "string" && answer !== "" ? { status: "known", version: answer } : { status: "failed" },
        );
      },
      (error: unknown) => {
        console.warn("[Settings] get_app_version failed:", error);
        if (current) setRead({ status: "failed" });
      },
    );
    return () => {
      current = false;
    };
  }, [invoke]);
  return read;
}

export function VersionRow() {
  const { invoke, toaster } = useShell();
  const updates = useUpdates();
  const version = useAppVersion();
  const [checking, setChecking] = useState(false);
  const [checked, setChecked] = useState<UpdatePolicy | null>(null);

  const check = async () => {
    if (checking) return;
    setChecking(true);
    let answer: unknown;
    try {
      answer = await invoke<unknown>("check_update_policy", { platformOverride: null, versionOverride: null });
    } catch (error) {
      console.warn("[Settings] check_update_policy failed:", error);
    }
    const policy = readUpdatePolicy(answer);
    if (policy !== undefined) {
      setChecked(policy);
      updates.applyPolicy(policy);
    } else if (answer !== undefined) {
      console.warn("[Settings] check_update_policy answered no policy:", answer);
    }
    const notice = updateCheckNotice(policy, version.status === "known" ? version.version : null);
    if (notice.error) void toaster.showError(notice.title, notice.description);
    else void toaster.show(notice.title, notice.description);
    setChecking(false);
  };

  // The provider's policy is the newest (it took this page's answer too); outside a
  // provider only this page's own check is known.
  const policy = updates.policy ?? checked;
  const state = updates.state;
  return (
    <SettingRow title="Version" description={versionLine(version)}>
      {policy?.updateAvailable === true && (
        <button
          type="button"
          className="bv-button bv-button--primary"
          disabled={state.phase === "downloading"}
          title={state.phase === "error" ? state.message : undefined}
          onClick={() => void updates.startUpdate(policy.downloadUrl)}
        >
          {updateButtonLabel(state, updateButtonIdleLabel)}
        </button>
      )}
      <button type="button" className="bv-button" disabled={checking} onClick={() => void check()}>
        {checking ? "Checking…" : "Check for updates"}
      </button>
    </SettingRow>
  );
}
