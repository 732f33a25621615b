// The address a media element plays a file from: the back end issues a token for the file
// and serves it by byte range under the "lumivar-media" scheme, which the desktop app's
// webview reads from the back end's loopback route.
import { convertFileSrc } from "../../../bridge";

export const mediaUrl = (token: string): string => convertFileSrc(token, "lumivar-media");
