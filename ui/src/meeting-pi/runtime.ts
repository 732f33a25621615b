// One meeting assistant runtime: it owns one worker session and its journal, feeds the
// journal everything the worker should know (transcript, questions and answers, the mode,
// screen references, usage, verified participants), sends prompts and ends or restores the
// journal with the meeting.
//
// Lifecycle: created → started (restoring, initialising) → ready → answering, one turn at a
// time → disposed. The runtime is valid while it is not disposed, its owner says it is
// current and the user who was signed in at its creation still is; an invalid runtime
// appends nothing more and its answers fail with "Meeting assistant context changed;
// please retry". All journal work runs through the journal's one chain.
import { throwIfCancelled, untilCancelled } from "./cancel";
import { pendingClose, rememberClose } from "./closes";
import type { MeetingPiDeps } from "./deps";
import { logFailure } from "./deps";
import { partialId, screenId, usageId } from "./event-ids";
import { Journal } from "./journal";
import { modePromptContent, modeVersion } from "./mode";
import { identityEventName, readIdentity, verifyParticipant } from "./participants";
import { streamPrompt } from "./prompt-stream";
import { encodeResumeState, isSaved, isSavedModePrompt, parseResumeState, type ResumeState } from "./resume-state";
import { PiSession, type PromptTurn } from "./session";
import { SourceRefresher } from "./sources";
import { asError, cancelledText, contextChangedText, disposedText, errorText } from "./texts";
import { TranscriptTracker } from "./transcript-sync";
import type {
  ContextKind,
  JournalEvent,
  MeetingPiRuntime,
  PiAnswerOptions,
  PiChatMessage,
  PiTranscriptLine,
  RuntimeInput,
} from "./types";

export const sourceEventNames = ["mode-file-status-changed", "source-snapshot-invalidated"] as const;

const blankToNull = (text: string | null | undefined): string | null =>
  typeof text === "string" && text.trim() !== "" ? text.trim() : null;

function profileName(profile: unknown): string | null {
  if (typeof profile !== "object" || profile === null) return null;
  const name = (profile as { name?: unknown }).name;
  return typeof name === "string" ? blankToNull(name) : null;
}

class PiRuntime implements MeetingPiRuntime {
  readonly meetingId: string;
  readonly journalId: string;
  readonly contextKind: ContextKind;
  readonly #deps: MeetingPiDeps;
  readonly #input: RuntimeInput;
  readonly #owner: string | null;
  readonly #session: PiSession;
  readonly #journal: Journal;
  readonly #sources: SourceRefresher;
  readonly #transcript = new TranscriptTracker();
  readonly #recorded = new Set<string>();
  readonly #usageTurns = new Set<string>();
  readonly #verified = new Set<string>();
  readonly #unlisten: (() => void)[] = [];
  #modeVersion: string | undefined;
  #modePrompt: string | null = null;
  #attachmentRevision: string | null = null;
  // A restored state whose mode prompt the next mode update need not record again.
  #restoredMode: ResumeState | undefined;
  #restoration: Promise<void> = Promise.resolve();
  #initialisation: Promise<void> | undefined;
  #closing: Promise<void> | undefined;
  #disposed = false;

  constructor(deps: MeetingPiDeps, input: RuntimeInput) {
    this.#deps = deps;
    this.#input = { ...input };
    this.meetingId = input.meetingId;
    this.journalId = deps.randomUUID();
    this.contextKind = input.contextKind;
    this.#owner = deps.currentUserId();
    this.#session = new PiSession(deps, { meetingId: this.meetingId, journalId: this.journalId });
    this.#journal = new Journal({
      deps,
      meetingId: this.meetingId,
      journalId: this.journalId,
      contextKind: this.contextKind,
      session: this.#session,
      valid: () => this.#valid(),
      modeId: () => this.#input.modeId,
    });
    this.#sources = new SourceRefresher({
      deps,
      modeId: () => this.#input.modeId,
      valid: () => this.#valid(),
      flush: () => this.#journal.flush(),
      revised: (revision) => {
        this.#attachmentRevision = revision;
        this.#journal.synced = false;
      },
      revision: () => this.#attachmentRevision,
    });
    this.#listen(identityEventName, (payload) => this.#identified(payload));
    for (const name of sourceEventNames) this.#listen(name, (payload) => this.#sourcesChanged(payload));
  }

  start(): Promise<void> {
    this.#initialisation ??= this.#start();
    return this.#initialisation;
  }

  async *answer(
    prompt: string,
    options: PiAnswerOptions,
    userMessageId: string,
    partialLines: readonly string[],
  ): AsyncGenerator<string> {
    const { signal } = options;
    const deps = this.#deps;
    let turn: PromptTurn | undefined;
    try {
      throwIfCancelled(signal);
      await untilCancelled(this.#ready(), signal);
      throwIfCancelled(signal);
      this.#ensureValid();
      this.#queueQuestion(prompt, options.images ?? [], userMessageId, partialLines);
      await untilCancelled(this.#journal.flush(), signal);
      this.#ensureValid();
      const current = this.#session.enterPrompt();
      turn = current;
      await untilCancelled(current.previous, signal);
      this.#ensureValid();
      const requestId = deps.randomUUID();
      const images = options.images ?? [];
      yield* streamPrompt(
        deps,
        this.#session,
        requestId,
        {
          prompt,
          action: options.action ?? null,
          userInstruction:
            typeof options.recentWords === "string" && options.recentWords.trim() !== "" ? options.recentWords : null,
          outputLanguage: deps.outputLanguage(),
          imagesBase64: images.length > 0 ? images : null,
          userName: profileName(options.userProfile),
          accountName: blankToNull(options.accountName),
        },
        {
          signal,
          valid: () => this.#valid(),
          onUsage: (usage) => {
            options.onMetadata?.({ usage });
            this.#recordUsage(requestId, usage);
          },
          onStep: (step) => options.onStep?.(step),
          onSent: (call) => current.finish(call),
        },
      );
      this.#ensureValid();
      await untilCancelled(this.#journal.flush(), signal);
      this.#ensureValid();
    } catch (error) {
      if (signal?.aborted === true) throw new Error(cancelledText, { cause: error });
      if (!this.#valid()) throw new Error(contextChangedText, { cause: error });
      throw asError(error);
    } finally {
      turn?.finish();
    }
  }

  async recordAnswer(text: string, assistantMessageId: string): Promise<void> {
    if (this.#disposed) throw new Error(disposedText);
    this.#session.own(assistantMessageId);
    this.#record(assistantMessageId, "assistant", text);
    await this.#journal.flush();
  }

  syncTranscript(lines: readonly PiTranscriptLine[]): void {
    if (this.#disposed) return;
    this.#journal.enqueue(...this.#transcript.sync(lines, this.#deps.speakerRevisionFor, this.#deps.now()));
  }

  syncMessages(messages: readonly PiChatMessage[]): void {
    if (this.#disposed) return;
    for (const message of messages) {
      if (message.role === "user" || message.role === "assistant")
        this.#record(message.id, message.role, message.content);
    }
  }

  updateMode(modeId: string, modePrompt: string): void {
    if (this.#disposed) return;
    this.#input.modeId = modeId;
    this.#input.modePrompt = modePrompt;
    const version = modeVersion(modeId, modePrompt);
    if (version === this.#modeVersion) return;
    this.#modeVersion = version;
    this.#session.abort();
    const content = modePromptContent(modePrompt);
    this.#modePrompt = content;
    const restored = this.#restoredMode;
    this.#restoredMode = undefined;
    if (restored === undefined || !isSavedModePrompt(content, restored)) {
      this.#journal.enqueue({
        source: "mode_prompt",
        eventId: this.#deps.randomUUID(),
        timestamp: this.#deps.now(),
        content,
      });
    }
    this.#journal.synced = false;
    this.#sources.refresh(0);
  }

  refreshSources(delayMs?: number): void {
    if (!this.#disposed) this.#sources.refresh(delayMs);
  }

  flush(): Promise<void> {
    if (this.#disposed) return Promise.reject(new Error(disposedText));
    return this.#journal.flush();
  }

  abort(): void {
    this.#session.abort();
  }

  dispose(): Promise<void> {
    if (this.#closing !== undefined) return this.#closing;
    this.#disposed = true;
    for (const unlisten of this.#unlisten.splice(0)) unlisten();
    this.#sources.cancel();
    const ended = this.#session.dispose();
    const closed = this.#close();
    rememberClose(this.meetingId, closed);
    this.#closing = Promise.all([ended, closed]).then(() => undefined);
    return this.#closing;
  }

  #valid(): boolean {
    return !this.#disposed && this.#input.isCurrent() && this.#deps.currentUserId() === this.#owner;
  }

  #ensureValid(): void {
    if (!this.#valid()) throw new Error(contextChangedText);
  }

  async #start(): Promise<void> {
    const deps = this.#deps;
    deps.log(`[MeetingPiTiming] prewarm_started contextKind=${this.contextKind} meetingId=${this.meetingId}`);
    const started = deps.now();
    if (this.#input.resume) this.#restoration = this.#journal.run(() => this.#restore());
    try {
      await this.#restoration;
      this.updateMode(this.#input.modeId, this.#input.modePrompt);
      await this.#journal.flush();
      await this.#sourcesSettled();
      if (this.#sources.error !== undefined) throw new Error(this.#sources.error);
      await this.#journal.flush();
      deps.log(
        `[MeetingPiTiming] prewarm_complete elapsedMs=${deps.now() - started} contextChars=${this.#session.contextChars}`,
      );
    } catch (error) {
      this.#sources.error = errorText(error);
      logFailure(deps, "[MeetingPiTiming] prewarm_failed", error);
    }
  }

  // The first initialisation and the newest source task have ended; a source error fails.
  async #ready(): Promise<void> {
    await this.start();
    await this.#sourcesSettled();
    if (this.#sources.error !== undefined) throw new Error(this.#sources.error);
  }

  async #sourcesSettled(): Promise<void> {
    let task: Promise<void>;
    do {
      task = this.#sources.task;
      await task;
    } while (task !== this.#sources.task);
  }

  async #restore(): Promise<void> {
    const closing = pendingClose(this.meetingId);
    if (closing !== undefined) await closing;
    const saved = await this.#deps.invoke<unknown>("restore_meeting_context_journal", {
      meetingId: this.meetingId,
      journalId: this.journalId,
    });
    if (typeof saved !== "string" || saved === "") return;
    const state = parseResumeState(saved);
    if (state === undefined) {
      this.#deps.log("[MeetingAgent] saved context is unreadable; starting without it");
      return;
    }
    if (state.attachmentRevision !== null) this.#attachmentRevision = state.attachmentRevision;
    for (const id of state.messageIds) this.#recorded.add(id);
    this.#transcript.restore(state.transcript);
    const modeQueued = this.#journal.queue.some((event) => event.source === "mode_prompt");
    this.#journal.queue = this.#journal.queue.filter((event) => !isSaved(event, state));
    this.#restoredMode = modeQueued ? undefined : state;
    if (this.#valid()) await this.#journal.readDelta();
  }

  async #close(): Promise<void> {
    const deps = this.#deps;
    try {
      await this.#restoration.catch(() => undefined);
      await this.#journal.run(async () => {
        if (deps.currentUserId() !== this.#owner) return;
        await this.#journal.drain();
        await deps.invoke("end_meeting_context_journal", {
          meetingId: this.meetingId,
          journalId: this.journalId,
          resumeState: encodeResumeState({
            messageIds: [...this.#recorded],
            transcript: this.#transcript.recentPairs(),
            attachmentRevision: this.#attachmentRevision,
            modePrompt: this.#modePrompt,
          }),
        });
      });
    } catch (error) {
      logFailure(deps, "[MeetingAgent] context save failed", error);
    }
  }

  #queueQuestion(prompt: string, images: readonly string[], userMessageId: string, partialLines: readonly string[]) {
    const now = this.#deps.now();
    const seen = new Set<string>();
    for (const line of partialLines) {
      const text = line.trim();
      if (text === "" || seen.has(text)) continue;
      this.#journal.enqueue({
        source: "transcript_partial",
        eventId: partialId(userMessageId, seen.size),
        timestamp: now,
        content: text,
      });
      seen.add(text);
    }
    if (images.length > 0) {
      this.#journal.enqueue({
        source: "attachment_reference",
        eventId: screenId(userMessageId),
        timestamp: now,
        content: JSON.stringify({ kind: "screenshot", count: images.length }),
        attachmentVersion: userMessageId,
      });
    }
    this.#session.own(userMessageId);
    this.#record(userMessageId, "user", prompt);
  }

  // A chat message, once, unless it is empty.
  #record(id: string, role: PiChatMessage["role"], content: string): void {
    if (this.#recorded.has(id) || content.trim() === "") return;
    this.#recorded.add(id);
    const source: JournalEvent["source"] = role === "user" ? "typed_question" : "assistant_generation";
    this.#journal.enqueue({ source, eventId: id, timestamp: this.#deps.now(), content });
  }

  #recordUsage(requestId: string, usage: unknown): void {
    if (this.#usageTurns.has(requestId)) return;
    this.#usageTurns.add(requestId);
    this.#journal.enqueue({
      source: "usage",
      eventId: usageId(requestId),
      timestamp: this.#deps.now(),
      content: JSON.stringify(usage) ?? "null",
    });
  }

  #listen(event: string, handler: (payload: unknown) => void): void {
    void this.#deps.listen(event, handler).then(
      (unlisten) => {
        if (this.#disposed) unlisten();
        else this.#unlisten.push(unlisten);
      },
      (error: unknown) => logFailure(this.#deps, `[MeetingPi] listening to ${event} failed`, error),
    );
  }

  #identified(payload: unknown): void {
    if (this.#disposed || this.contextKind !== "live_meeting") return;
    const identity = readIdentity(payload);
    if (identity === undefined) return;
    void verifyParticipant(
      {
        deps: this.#deps,
        meetingId: this.meetingId,
        journalId: this.journalId,
        modeId: () => this.#input.modeId,
        valid: () => this.#valid(),
        verified: this.#verified,
        enqueue: (event) => this.#journal.enqueue(event),
        flush: () => this.#journal.flush(),
      },
      identity,
    ).catch((error: unknown) => logFailure(this.#deps, "[MeetingAgent] participant verification failed", error));
  }

  #sourcesChanged(payload: unknown): void {
    if (this.#disposed) return;
    const modeId = (payload as { modeId?: unknown } | null)?.modeId;
    if (modeId === "*" || modeId === this.#input.modeId) this.#sources.refresh();
  }
}

export function createMeetingPiRuntime(deps: MeetingPiDeps, input: RuntimeInput): MeetingPiRuntime {
  return new PiRuntime(deps, input);
}
