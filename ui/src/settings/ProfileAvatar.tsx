// The profile page's picture, found as the title bar finds it: an https address is shown
// as it is, any other address or a back-end path (made absolute with the back end's
// address) is fetched through the back end as a data address. Without a picture, or when
// it cannot be shown, the given letter stands in.
import { useEffect, useState } from "react";
import { useShell } from "../shell/ShellContext";
import { useAvatarImage } from "../titlebar/Avatar";

export function useBackendUrl(): string | null {
  const { invoke } = useShell();
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    invoke<unknown>("get_backend_url").then(
      (answer) => current && setUrl(typeof answer === "string" ? answer : null),
      (error: unknown) => console.warn("[Profile] get_backend_url failed:", error),
    );
    return () => {
      current = false;
    };
  }, [invoke]);
  return url;
}

export function ProfileAvatar(props: { avatarUrl: unknown; letter: string }) {
  const image = useAvatarImage(props.avatarUrl, useBackendUrl(), "[Profile]");
  const [broken, setBroken] = useState<string | null>(null);
  if (image !== null && broken !== image) {
    return <img className="bv-profile-avatar" src={image} alt="" onError={() => setBroken(image)} />;
  }
  return (
    <span className="bv-profile-avatar bv-profile-avatar--letter" aria-hidden="true">
      {props.letter}
    </span>
  );
}
