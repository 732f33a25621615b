// The address a media element plays a file from: the back end issues a token for the file
// and serves it by byte range under the "lumivar-media" scheme, on the same loopback host
// as the IPC scheme.
export const mediaUrl = (token: string): string => `lumivar-media://localhost/${encodeURIComponent(token)}`;
