// The user's picture, or the initials of the name when there is none or it cannot be
// shown. A picture on the back end is fetched through it and shown as a data address.
import { useEffect, useState } from "react";
import { useShell } from "../shell/ShellContext";
import { avatarSource, initials, joinBackendUrl } from "./profile";

// The picture to show as a data or https address, or null while none can be shown; `tag`
// names the screen in the log line of a failed fetch.
export function useAvatarImage(avatarUrl: unknown, backendUrl: string | null, tag = "[TitleBar]"): string | null {
  const { invoke } = useShell();
  const source = avatarSource(avatarUrl);
  const direct = source.kind === "direct" ? source.url : null;
  const fetchUrl =
    source.kind === "fetch"
      ? source.url
      : source.kind === "backend" && backendUrl !== null
        ? joinBackendUrl(backendUrl, source.path)
        : null;
  const [fetched, setFetched] = useState<{ url: string; image: string | null } | null>(null);

  useEffect(() => {
    if (fetchUrl === null) return;
    let current = true;
    invoke<unknown>("fetch_image_as_base64", { url: fetchUrl }).then(
      (image) =>
        current && setFetched({ url: fetchUrl, image: typeof image === "string" && image !== "" ? image : null }),
      (error: unknown) => {
        console.warn(`${tag} avatar fetch failed:`, error);
        if (current) setFetched({ url: fetchUrl, image: null });
      },
    );
    return () => {
      current = false;
    };
  }, [fetchUrl, invoke, tag]);

  if (direct !== null) return direct;
  return fetched !== null && fetched.url === fetchUrl ? fetched.image : null;
}

export function Avatar(props: { name: string; avatarUrl: unknown; backendUrl: string | null; size: number }) {
  const image = useAvatarImage(props.avatarUrl, props.backendUrl);
  const [broken, setBroken] = useState<string | null>(null);
  const style = { width: props.size, height: props.size, fontSize: Math.round(props.size * 0.4) };
  if (image !== null && broken !== image) {
    return <img className="bv-tb-avatar" style={style} src={image} alt="" onError={() => setBroken(image)} />;
  }
  return (
    <span className="bv-tb-avatar bv-tb-avatar--initials" style={style} aria-hidden="true">
      {initials(props.name)}
    </span>
  );
}
