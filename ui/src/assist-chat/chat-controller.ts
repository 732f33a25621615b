// The assist panel's chat, free of any view: typed questions and quick actions become
// requests, pass the readiness check and the small queue, and run one at a time (screen
// capture, the wait for speech to settle, the hand-off to the live meeting runtime or the
// general one, the paced display). It holds the meeting chat of a session and the chat
// outside meetings, keeps them in session storage and the meeting chat in the database, and
// feeds the runtimes the finished messages. Every step of a request checks the request
// generation, so a superseded request ends silently.
import { whatToSayAnswer } from "./answer-shaping";
import {
  chatFromSnapshot,
  emptyChat,
  finishedMessages,
  snapshotOf,
  storedMessages,
  type ChatRecord,
} from "./chat-record";
import { InsightRunner, type InsightRequest, type InsightState } from "./insight-runner";
import { quickAction } from "./quick-actions";
import { recentWords } from "./recent-words";
import { RequestQueue } from "./request-queue";
import { sendBlock } from "./send-limits";
import type { AnswerKit, AnswerRuntime, ChatRuntimes } from "./services";
import { waitForSpeechToSettle, type SettleState } from "./settle-wait";
import {
  activeSessionKey,
  generalChatKey,
  meetingChatKey,
  readChatMessages,
  readQuietly,
  readSnapshot,
  storeQuietly,
  withoutTrailingExchange,
  type SessionStorageLike,
} from "./snapshot";
import { isResumeLine } from "./transcript-rows";
import type { ChatMessage, QueuedRequest, QuickActionId, RetryPayload, TranscriptLine } from "./types";

export const useScreenKey = "use_screen_on_send";
export const captureLimitMs = 6000;
export const captureTooLongText = "Screen capture took too long; sent without the screen.";
export const snapshotDelayMs = 250;
export const saveDelayMs = 1000;
export const transcriptTabLingerMs = 600;
export const notReadyText = "Meeting assistant is not ready";
export const unexpectedFailureTitle = "AI request failed";
export const unexpectedFailureText = "The AI request could not be completed. Please try again.";

export type ChatTab = "chat" | "transcript";

// The live meeting as the chat reads it.
export interface MeetingFeed {
  // The transcript's final lines, resume markers included.
  lines(): readonly TranscriptLine[];
  // The unfinished lines right now: each lane's partial, or the single live line.
  partialLines(): string[];
  settleState(): SettleState;
}

export interface ChatDeps {
  now(): number;
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(timer: unknown): void;
  randomUUID(): string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  devLog(line: string): void;
  warn(line: string, detail?: unknown): void;
  session: SessionStorageLike;
  settings: { get(key: string): string | null; set(key: string, value: string): void };
  runtimes: ChatRuntimes;
  answers: AnswerKit;
  meeting: MeetingFeed;
  windowEvent(name: string, detail?: unknown): void;
  notify: { error(title: string, description: string): void; warning(title: string, description: string): void };
  profile(): { userProfile: unknown; accountName: string | null };
}

export interface ChatView {
  meetingRunning: boolean;
  sessionId: string | null;
  tab: ChatTab;
  // The transcript tab is offered during a meeting and briefly after it.
  transcriptTab: boolean;
  messages: readonly ChatMessage[];
  input: string;
  useScreen: boolean;
  chatError: string | null;
  restored: boolean;
  busy: boolean;
  streaming: boolean;
  webSearching: boolean;
  // The answer being generated.
  pendingAssistantId: string | undefined;
  pendingActionId: QuickActionId | undefined;
  queue: { active: QueuedRequest | undefined; pending: readonly QueuedRequest[]; full: boolean };
  insight: InsightState | null;
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class ChatController {
  readonly #d: ChatDeps;
  readonly #queue = new RequestQueue();
  readonly insights: InsightRunner;
  #listeners = new Set<() => void>();
  #version = 0;
  #view: { version: number; view: ChatView } | undefined;

  #sessionId: string | null = null;
  #chat: ChatRecord;
  #started = false;
  #tab: ChatTab = "chat";
  #transcriptUntil = 0;
  #lingerTimer: unknown;

  #generation = 0;
  #nextRequestId = 0;
  #abort: AbortController | undefined;
  #runtime: AnswerRuntime | undefined;
  #busy = false;
  #streaming = false;
  #webSearching = false;
  #pending: { assistantId: string; actionId: QuickActionId | undefined } | undefined;
  // Requests made before the chat outside meetings was restored.
  #waiting: QueuedRequest[] = [];
  #lastAnswer: { sessionId: string; trigger: number } | undefined;

  #snapshotTimer: unknown;
  #saveTimer: unknown;
  #savedCount = 0;
  #syncedMessages: readonly ChatMessage[] | undefined;
  #syncedLines: readonly string[] = [];
  #mode = "";

  constructor(deps: ChatDeps) {
    this.#d = deps;
    this.#chat = emptyChat(this.#storedUseScreen(), false);
    this.insights = new InsightRunner({
      randomUUID: () => deps.randomUUID(),
      runtimes: deps.runtimes,
      answers: deps.answers,
      sessionId: () => this.#sessionId,
      profile: () => deps.profile(),
      warn: (line, detail) => deps.warn(line, detail),
      changed: () => this.#changed(),
    });
  }

  // ---- view ----

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  version(): number {
    return this.#version;
  }

  view(): ChatView {
    if (this.#view?.version === this.#version) return this.#view.view;
    const meetingRunning = this.#sessionId !== null;
    const view: ChatView = {
      meetingRunning,
      sessionId: this.#sessionId,
      tab: this.#tab,
      transcriptTab: meetingRunning || this.#d.now() < this.#transcriptUntil,
      messages: this.#chat.messages,
      input: this.#chat.input,
      useScreen: this.#chat.useScreen,
      chatError: this.#chat.chatError,
      restored: this.#chat.restored,
      busy: this.#busy,
      streaming: this.#streaming,
      webSearching: this.#webSearching,
      pendingAssistantId: this.#pending?.assistantId,
      pendingActionId: this.#pending?.actionId,
      queue: { active: this.#queue.active, pending: [...this.#queue.pending], full: this.#queue.full },
      insight: this.insights.state,
    };
    this.#view = { version: this.#version, view };
    return view;
  }

  screenshot(messageId: string): string | undefined {
    return this.#chat.screenshots.get(messageId);
  }

  steps(assistantMessageId: string): readonly unknown[] {
    return this.#chat.steps.get(assistantMessageId) ?? [];
  }

  #changed(): void {
    this.#version++;
    this.#syncMessages();
    for (const listener of [...this.#listeners]) listener();
  }

  // A change of the current chat: its snapshot is written shortly after, and the meeting
  // chat's messages are saved a little later.
  #chatChanged(messagesChanged: boolean): void {
    this.#scheduleSnapshot();
    if (messagesChanged) this.#scheduleSave();
    this.#changed();
  }

  // ---- lifecycle ----

  // Restores the chat outside meetings once the panel is shown.
  start(): void {
    if (this.#started) return;
    this.#started = true;
    if (this.#sessionId === null) this.#restoreGeneral();
  }

  dispose(): void {
    this.#dropRequests();
    this.insights.close();
    for (const timer of [this.#snapshotTimer, this.#saveTimer, this.#lingerTimer]) this.#d.clearTimer(timer);
    this.#listeners.clear();
  }

  // The meeting session: its id while a meeting runs, null otherwise. `resume`: the session
  // continues an earlier meeting card.
  setMeeting(session: { id: string; resume: boolean } | null): void {
    const id = session?.id ?? null;
    if (id === this.#sessionId) return;
    if (this.#sessionId !== null) this.#leaveSession(this.#sessionId);
    if (session !== null) this.#enterSession(session.id, session.resume);
    this.#changed();
  }

  setMode(modeId: string, prompt: string): void {
    const key = JSON.stringify([modeId, prompt]);
    if (key === this.#mode) return;
    this.#mode = key;
    this.#d.runtimes.setMode(modeId, prompt);
  }

  userChanged(userId: string | null): void {
    this.#d.runtimes.userChanged(userId);
    this.clearGeneral();
  }

  // The meeting transcript changed: the live runtime gets the lines when they differ.
  transcriptChanged(): void {
    const runtime = this.#sessionId === null ? null : this.#d.runtimes.live();
    if (runtime === null) return;
    const lines = this.#d.meeting.lines().filter((line) => !isResumeLine(line));
    const texts = lines.map((line) => `${line.id}\n${line.text}`);
    if (texts.length === this.#syncedLines.length && texts.every((t, i) => t === this.#syncedLines[i])) return;
    this.#syncedLines = texts;
    runtime.syncTranscript(lines.map(({ id, text, timestamp }) => ({ id, text, timestamp })));
  }

  selectTab(tab: ChatTab): void {
    if (tab === "transcript" && !this.view().transcriptTab) return;
    if (this.#tab === tab) return;
    this.#tab = tab;
    this.#changed();
  }

  // ---- the composer ----

  setInput(text: string): void {
    if (text === this.#chat.input) return;
    this.#chat.input = text;
    this.#chatChanged(false);
  }

  toggleUseScreen(): void {
    this.#chat.useScreen = !this.#chat.useScreen;
    this.#d.settings.set(useScreenKey, String(this.#chat.useScreen));
    this.#chatChanged(false);
  }

  // Sends the typed text; true when it went to the queue.
  sendTyped(clickTime = this.#d.now()): boolean {
    const text = this.#chat.input.trim();
    if (text === "" || sendBlock(text, this.#queue.full) !== undefined) return false;
    this.#chat.input = "";
    this.#chatChanged(false);
    return this.#dispatch({
      kind: "typed",
      prompt: text,
      displayText: text,
      useScreen: this.#chat.useScreen,
      clickTime,
    });
  }

  // Enter in the composer: sends the text; on an empty box during a meeting, runs Assist.
  enter(clickTime = this.#d.now()): boolean {
    if (this.#chat.input.trim() !== "") return this.sendTyped(clickTime);
    return this.#sessionId !== null && this.quickAction("assist", clickTime);
  }

  // A quick action from its button or shortcut; true when it went to the queue. Outside a
  // meeting only Assist runs.
  quickAction(id: QuickActionId, clickTime = this.#d.now()): boolean {
    if (this.#sessionId === null && id !== "assist") return false;
    if (this.#queue.full) return false;
    const action = quickAction(id);
    return this.#dispatch({
      kind: "action",
      prompt: action.prompt,
      displayText: action.bubbleLabel,
      actionId: id,
      useScreen: action.mayUseScreen && this.#chat.useScreen,
      clickTime,
    });
  }

  retry(messageId: string): boolean {
    if (this.#queue.full) return false;
    const messages = this.#chat.messages;
    const index = messages.findIndex((m) => m.id === messageId && m.error === true);
    const payload: RetryPayload | undefined = messages[index]?.retryPayload;
    if (payload === undefined) return false;
    const question = index > 0 && messages[index - 1]?.role === "user" ? index - 1 : index;
    this.#chat.messages = messages.filter((_, i) => i < question || i > index);
    this.#chatChanged(true);
    const request: Omit<QueuedRequest, "requestId"> = {
      kind: payload.actionId === undefined ? "typed" : "action",
      prompt: payload.prompt,
      displayText: payload.displayText,
      useScreen: payload.useScreen,
      clickTime: this.#d.now(),
    };
    if (payload.actionId !== undefined) request.actionId = payload.actionId;
    return this.#dispatch(request);
  }

  // The stop button: the running answer is abandoned and nothing queued runs.
  stop(): void {
    this.#dropRequests();
    this.#changed();
  }

  // Clears the chat outside meetings (the "clear-general-chat" event). During a meeting the
  // meeting chat stays; only the general chat put aside is forgotten.
  clearGeneral(): void {
    storeQuietly(this.#d.session, generalChatKey, null);
    this.#d.runtimes.resetGeneral();
    if (this.#sessionId !== null) return;
    this.#dropRequests();
    this.#d.clearTimer(this.#snapshotTimer);
    this.#chat = emptyChat(this.#chat.useScreen, true);
    this.#changed();
  }

  // ---- insights ----

  askInsight(request: InsightRequest): void {
    this.insights.ask(request);
  }

  closeInsight(): void {
    this.insights.close();
  }

  // ---- sessions ----

  #storedUseScreen(): boolean {
    return this.#d.settings.get(useScreenKey) === "true";
  }

  #dropRequests(): void {
    this.#abort?.abort();
    this.#abort = undefined;
    this.#runtime?.abort();
    this.#runtime = undefined;
    this.#generation++;
    this.#queue.clear();
    this.#waiting = [];
    this.#busy = false;
    this.#streaming = false;
    this.#webSearching = false;
    this.#pending = undefined;
  }

  #enterSession(id: string, resume: boolean): void {
    const d = this.#d;
    const streaming = this.#busy;
    this.#dropRequests();
    this.#clearPersistTimers();
    storeQuietly(d.session, activeSessionKey, id);
    if (this.#sessionId === null && this.#chat.restored) {
      const kept = withoutTrailingExchange(this.#chat.messages, streaming);
      storeQuietly(d.session, generalChatKey, JSON.stringify(snapshotOf(this.#chat, kept, false)));
    }
    d.runtimes.setGeneralActive(false);
    d.runtimes.setLive({ meetingId: id, resume });
    this.#sessionId = id;
    this.#syncedLines = [];
    this.#tab = "transcript";
    this.#chat = emptyChat(this.#storedUseScreen(), false);
    this.transcriptChanged();
    const snapshot = readSnapshot(readQuietly(d.session, meetingChatKey(id)), (v) => d.answers.isResponseContext(v));
    if (snapshot !== undefined) {
      this.#chat = chatFromSnapshot(snapshot, this.#chat.useScreen);
      this.#savedCount = this.#chat.messages.length;
      return;
    }
    const chat = this.#chat;
    d.invoke("db_get_meeting_chat_messages", { conversationId: id })
      .then((answer) => {
        if (this.#chat !== chat) return;
        chat.messages = readChatMessages(answer);
        d.devLog(`[Chat] Resume hydration restored ${chat.messages.length} meeting_assist messages from DB`);
      })
      .catch((error: unknown) => {
        if (this.#chat !== chat) return;
        d.warn("[Chat] Resume hydration failed:", error);
      })
      .finally(() => {
        if (this.#chat !== chat) return;
        chat.restored = true;
        this.#savedCount = chat.messages.length;
        this.#chatChanged(false);
      });
  }

  #leaveSession(id: string): void {
    const d = this.#d;
    this.#dropRequests();
    this.#clearPersistTimers();
    if (this.#chat.restored && this.#chat.messages.length !== this.#savedCount) this.#save(id, this.#chat);
    storeQuietly(d.session, meetingChatKey(id), null);
    storeQuietly(d.session, activeSessionKey, null);
    d.runtimes.setLive(null);
    this.#sessionId = null;
    this.#tab = "chat";
    this.#transcriptUntil = d.now() + transcriptTabLingerMs;
    d.clearTimer(this.#lingerTimer);
    this.#lingerTimer = d.setTimer(() => this.#changed(), transcriptTabLingerMs);
    this.#restoreGeneral();
  }

  #restoreGeneral(): void {
    const d = this.#d;
    const snapshot = readSnapshot(readQuietly(d.session, generalChatKey), (v) => d.answers.isResponseContext(v));
    const useScreen = this.#storedUseScreen();
    this.#chat = snapshot === undefined ? emptyChat(useScreen, true) : chatFromSnapshot(snapshot, useScreen);
    this.#chat.useScreen = useScreen;
    this.#syncedMessages = this.#chat.messages;
    d.runtimes.setGeneralActive(true, finishedMessages(this.#chat));
    const waiting = this.#waiting;
    this.#waiting = [];
    for (const request of waiting) this.#admit(request);
  }

  #clearPersistTimers(): void {
    this.#d.clearTimer(this.#snapshotTimer);
    this.#d.clearTimer(this.#saveTimer);
    this.#snapshotTimer = undefined;
    this.#saveTimer = undefined;
  }

  #scheduleSnapshot(): void {
    const chat = this.#chat;
    if (!chat.restored) return;
    const key = this.#sessionId === null ? generalChatKey : meetingChatKey(this.#sessionId);
    const meeting = this.#sessionId !== null;
    this.#d.clearTimer(this.#snapshotTimer);
    this.#snapshotTimer = this.#d.setTimer(() => {
      if (this.#chat !== chat) return;
      storeQuietly(this.#d.session, key, JSON.stringify(snapshotOf(chat, chat.messages, meeting)));
    }, snapshotDelayMs);
  }

  #scheduleSave(): void {
    const id = this.#sessionId;
    const chat = this.#chat;
    if (id === null || !chat.restored) return;
    this.#d.clearTimer(this.#saveTimer);
    this.#saveTimer = this.#d.setTimer(() => {
      if (this.#chat === chat) this.#save(id, chat);
    }, saveDelayMs);
  }

  #save(id: string, chat: ChatRecord): void {
    const messages = storedMessages(chat);
    this.#savedCount = chat.messages.length;
    if (messages.length === 0) return;
    const shots = [...chat.screenshotIds].filter((shot) => messages.some((m) => m.id === shot));
    this.#d
      .invoke("db_save_meeting_chat_messages", {
        conversationId: id,
        messages,
        title: null,
        hadScreenshotIds: shots.length === 0 ? null : shots,
      })
      .catch((error: unknown) => this.#d.warn("[Chat][DB] meeting_assist flush failed:", error));
  }

  // The runtime records the finished messages; none while an answer streams.
  #syncMessages(): void {
    if (this.#busy || !this.#chat.restored || this.#chat.messages === this.#syncedMessages) return;
    this.#syncedMessages = this.#chat.messages;
    const messages = finishedMessages(this.#chat);
    if (this.#sessionId !== null) {
      this.#d.runtimes.live()?.syncMessages(messages);
      return;
    }
    if (messages.length === 0) return;
    try {
      this.#d.runtimes.general().syncMessages(messages);
    } catch (error) {
      this.#d.warn("[Chat] the general chat's messages were not recorded", errorText(error));
    }
  }

  // ---- requests ----

  #dispatch(request: Omit<QueuedRequest, "requestId">): boolean {
    return this.#admit({ ...request, requestId: ++this.#nextRequestId });
  }

  // The readiness check: in a meeting a request before the meeting chat is restored is
  // dropped; outside one it waits for the general chat and is replayed then.
  #admit(request: QueuedRequest): boolean {
    if (this.#sessionId !== null && !this.#chat.restored) {
      this.#d.warn("[Chat] request dropped: the meeting chat is not restored yet");
      return false;
    }
    if (this.#sessionId === null && !this.#chat.restored) {
      this.#waiting.push(request);
      return true;
    }
    const result = this.#queue.enqueue(request, !this.#busy);
    if (result.kind === "full") return false;
    if (request.kind === "action") this.#tab = "chat";
    this.#changed();
    if (result.kind === "started") this.#begin(request);
    return true;
  }

  #begin(request: QueuedRequest): void {
    this.#run(request).catch((error: unknown) => {
      this.#d.warn("[Chat] AI request failed unexpectedly", error);
      this.#d.notify.error(unexpectedFailureTitle, unexpectedFailureText);
      this.#dropRequests();
      this.#chat.chatError = unexpectedFailureText;
      this.#chatChanged(false);
    });
  }

  #append(message: ChatMessage): void {
    this.#chat.messages = [...this.#chat.messages, message];
    this.#chatChanged(true);
  }

  // Replaces the assistant message, or appends it when it is not there yet.
  #putAnswer(chat: ChatRecord, message: ChatMessage): void {
    const messages = chat.messages;
    const index = messages.findIndex((m) => m.id === message.id);
    chat.messages = index < 0 ? [...messages, message] : messages.map((m, i) => (i === index ? message : m));
    if (chat === this.#chat) this.#chatChanged(true);
  }

  async #run(request: QueuedRequest): Promise<void> {
    const d = this.#d;
    const generation = ++this.#generation;
    const current = () => generation === this.#generation;
    const abort = new AbortController();
    const chat = this.#chat;
    const sessionId = this.#sessionId;
    const meeting = sessionId !== null;
    const action = request.actionId;
    this.#abort = abort;
    this.#busy = true;
    this.#streaming = false;
    this.#webSearching = false;
    chat.chatError = null;
    this.#tab = "chat";
    d.windowEvent("assist:reveal-chat");
    const sentAt = d.now();
    const userId = `user-${sentAt}-${generation}`;
    const assistantId = `assistant-${sentAt}-${generation}`;
    this.#pending = { assistantId, actionId: action };
    const question: ChatMessage = { id: userId, role: "user", content: request.displayText, timestamp: sentAt };
    if (action !== undefined) question.actionId = action;
    this.#append(question);
    const answerMessage = (content: string): ChatMessage => {
      const message: ChatMessage = { id: assistantId, role: "assistant", content, timestamp: d.now() };
      if (action !== undefined) message.actionId = action;
      return message;
    };
    try {
      const images = await this.#captureScreen(request, chat, userId, current);
      if (!current()) return;
      if (meeting) {
        const settled = await waitForSpeechToSettle({
          now: () => d.now(),
          sleep: (ms) => new Promise((resolve) => d.setTimer(resolve, ms)),
          read: () => d.meeting.settleState(),
          cancelled: () => !current(),
        });
        d.devLog(`[Latency] stt_grace action=${action ?? "typed"} outcome=${settled.outcome} ms=${settled.waitedMs}`);
        if (!current()) return;
      }
      const chatAction = action === "assist" ? "assist" : meeting ? (action ?? null) : null;
      const chatContext = {
        mode: meeting ? "live_meeting" : "general",
        unifiedMeetingContext: meeting,
        isOperationChat: true,
        action: chatAction,
        conversationId: meeting ? sessionId : null,
      };
      const previous = this.#lastAnswer?.sessionId === sessionId ? this.#lastAnswer?.trigger : undefined;
      const words =
        meeting && request.kind === "action" ? recentWords(d.meeting.lines(), request.clickTime, previous) : null;
      const runtime = meeting ? d.runtimes.live() : d.runtimes.general();
      if (runtime === null) throw new Error(notReadyText);
      this.#runtime = runtime;
      const { userProfile, accountName } = d.profile();
      d.devLog(
        `[Latency] click_to_dispatch action=${action ?? "typed"} meeting=${meeting} ms=${d.now() - request.clickTime}`,
      );
      const source = runtime.answer(
        request.prompt,
        {
          action: chatAction,
          userProfile,
          recentWords: words,
          accountName,
          images,
          signal: abort.signal,
          onStep: (step) => {
            if (!current()) return;
            chat.steps.set(assistantId, [...(chat.steps.get(assistantId) ?? []), step]);
            this.#changed();
          },
        },
        userId,
        meeting ? d.meeting.partialLines() : [],
      );
      const result = await d.answers.runPacedDisplay({
        question: { userMessage: request.prompt, images, chatContext, signal: abort.signal },
        assistantMessageId: assistantId,
        show: (text) => {
          if (!current()) return;
          this.#streaming = true;
          this.#webSearching = false;
          this.#putAnswer(chat, answerMessage(text));
        },
        flags: { streamStarted: false },
        isCurrent: current,
        source,
        clickTime: request.clickTime,
        onWebSearch: (search) => {
          if (!current()) return;
          this.#webSearching = search.status === "searching" && !this.#streaming;
          this.#changed();
        },
      });
      if (!current()) return;
      let final = d.answers.cleanAnswer(result.text);
      if (action === "what-to-say") final = d.answers.cleanAnswer(whatToSayAnswer(final));
      if (final.trim() === "") throw new Error("");
      this.#putAnswer(chat, answerMessage(final));
      if (result.responseContext !== undefined && d.answers.isResponseContext(result.responseContext)) {
        chat.responseContext = result.responseContext;
        chat.compactedThroughMessageCount = chat.messages.length;
      }
      runtime.recordAnswer(final, assistantId).catch((e: unknown) => d.warn("[Chat] recording the answer failed", e));
      if (meeting) {
        d.windowEvent("meeting-activity", "ai-response-operationchat");
        this.#lastAnswer = { sessionId, trigger: request.clickTime };
      }
    } catch (error) {
      if (!current()) return;
      const failed = answerMessage(d.answers.failureText(error));
      failed.error = true;
      failed.retryable = true;
      const retry: RetryPayload = {
        prompt: request.prompt,
        displayText: request.displayText,
        useScreen: request.useScreen,
      };
      if (action !== undefined) retry.actionId = action;
      failed.retryPayload = retry;
      this.#putAnswer(chat, failed);
      d.answers.reportFailure(error, action ?? "typed", meeting);
    } finally {
      if (current()) {
        this.#busy = false;
        this.#streaming = false;
        this.#webSearching = false;
        this.#pending = undefined;
        this.#abort = undefined;
        this.#runtime = undefined;
      }
      const next = this.#queue.complete(request.requestId);
      this.#changed();
      if (next !== undefined) this.#begin(next);
    }
  }

  // The screen for a request that uses it, unless the development switch turns it off; a
  // capture that fails or takes too long leaves the request without it, with a notice.
  async #captureScreen(
    request: QueuedRequest,
    chat: ChatRecord,
    userId: string,
    current: () => boolean,
  ): Promise<string[]> {
    const d = this.#d;
    if (!request.useScreen) return [];
    const off = await d.invoke("dev_e2e_screen_off").then(
      (answer) => answer === true,
      () => false,
    );
    if (off || !current()) return [];
    let timer: unknown;
    try {
      const image = await Promise.race([
        d.invoke("capture_to_base64"),
        new Promise<never>((_, reject) => {
          timer = d.setTimer(() => reject(new Error(captureTooLongText)), captureLimitMs);
        }),
      ]);
      if (typeof image !== "string" || image === "") return [];
      chat.screenshots.add(userId, image);
      chat.screenshotIds.add(userId);
      return [image];
    } catch (error) {
      if (current()) d.notify.warning("Answered without the screen", errorText(error));
      return [];
    } finally {
      d.clearTimer(timer);
    }
  }
}
