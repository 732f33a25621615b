// Shape checks for what arrives with `chat_stream_metadata`. The record comes from the
// model service through the back end unchanged, so nothing in it is trusted: a record that
// does not have exactly the expected shape is ignored as a whole.
import type { ResponseContext, StreamMetadata, WebSearch } from "./types";

type Fields = Record<string, unknown>;

const relevances: readonly unknown[] = ["about_me", "in_domain", "off_domain", "silent"];
const fingerprintPattern = /^[0-9a-f]{64}$/;

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const isText = (value: unknown): value is string => typeof value === "string";
const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

function isListOf(value: unknown, item: (v: Fields) => boolean): boolean {
  return Array.isArray(value) && value.every((v) => isRecord(v) && item(v));
}

function isWebSearch(value: unknown): value is WebSearch {
  if (!isRecord(value)) return false;
  if (value.status !== "searching" && value.status !== "complete") return false;
  return (
    isListOf(value.sources, (s) => isText(s.title) && isText(s.url)) &&
    isListOf(
      value.citations,
      (c) => isText(c.title) && isText(c.url) && isNumber(c.start_index) && isNumber(c.end_index),
    )
  );
}

const absentOr = (value: unknown, check: (v: unknown) => boolean) => value === undefined || check(value);
const isFingerprint = (value: unknown) => isText(value) && fingerprintPattern.test(value);

export function isResponseContext(value: unknown): value is ResponseContext {
  if (!isRecord(value) || value.version !== 1 || !isText(value.scope)) return false;
  const item = value.item;
  if (!isRecord(item) || item.type !== "compaction") return false;
  if (!isText(item.encrypted_content) || item.encrypted_content === "" || !absentOr(item.id, isText)) return false;
  return (
    absentOr(value.cursor, (v) => Number.isSafeInteger(v) && (v as number) > 0) &&
    absentOr(value.covered_message_count, (v) => Number.isSafeInteger(v) && (v as number) >= 0) &&
    absentOr(value.item_fingerprint, isFingerprint) &&
    absentOr(value.history_fingerprint, isFingerprint)
  );
}

export function isStreamMetadata(value: unknown): value is StreamMetadata {
  if (!isRecord(value)) return false;
  return (
    absentOr(value.relevance, (v) => relevances.includes(v)) &&
    (value.finish_reason === undefined || value.finish_reason === null || isText(value.finish_reason)) &&
    absentOr(value.web_search, isWebSearch) &&
    absentOr(value.response_context, isResponseContext)
  );
}
