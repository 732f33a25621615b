import { describe, expect, it } from "vitest";
import { convertFileSrc } from "./origins";

const token = "0123456789abcdef0123456789abcdef";

describe("convertFileSrc", () => {
  it.each([
    [
      "the back end's loopback route",
      { label: "main", platform: "linux", origins: { "lumivar-media": "http://127.0.0.1:4711" } },
      `http://127.0.0.1:4711/${token}`,
    ],
    [
      "no route for the scheme",
      { label: "main", platform: "linux", origins: { other: "http://127.0.0.1:1" } },
      `lumivar-media://localhost/${token}`,
    ],
    ["an older bridge without origins", { label: "main", platform: "linux" }, `lumivar-media://localhost/${token}`],
    [
      "an origin that is not text",
      { label: "main", platform: "linux", origins: { "lumivar-media": 4711 } },
      `lumivar-media://localhost/${token}`,
    ],
    ["no desktop bridge", undefined, `lumivar-media://localhost/${token}`],
  ])("%s", (_name, bridge, url) => {
    expect(convertFileSrc(token, "lumivar-media", { __BV__: bridge })).toBe(url);
  });

  it("encodes the path as one segment", () => {
    expect(convertFileSrc("a/b c", "lumivar-media", {})).toBe("lumivar-media://localhost/a%2Fb%20c");
  });
});
