// The summary page of one meeting: its title and actions (resume, follow-up e-mail,
// download, delete), the tabs "Summary", "Transcript" and "Ask AI", and the floating
// feedback button. The page is keyed by meeting, so another meeting starts afresh on the
// "Summary" tab.
import { readMeetingState } from "../hub/live-meeting";
import dayjs from "dayjs";
import { useEffect, useState } from "react";
import { windowLabel } from "../bridge";
import { useEvent, useShell, useStoredValue } from "../shell/ShellContext";
import { useAppState } from "../state/AppStateProvider";
import type { StoredCard } from "../summary/card";
import type { LoaderState } from "./page-loader";
import type { PageServices } from "./page-services";
import { verifiedSpeakerName } from "../summary/card";
import { AskAiTab } from "./AskAiTab";
import { FeedbackDialog } from "./FeedbackDialog";
import { feedbackKey } from "./feedback";
import { FollowUpDialog } from "./FollowUpDialog";
import { browserClock, useSummaryLoader } from "./loader-hook";
import { MissingMeeting } from "./MissingMeeting";
import { usePageServices } from "./page-services";
import { resumeSession } from "./resume";
import { SummaryChatComposer } from "./SummaryChatComposer";
import { useSummaryChat } from "./summary-chat-hook";
import { SummaryTab } from "./SummaryTab";
import { TranscriptTab } from "./TranscriptTab";
import "./summary-page.css";

export interface SummaryPageProps {
  conversationId: string;
  awaiting: boolean;
  onDownload?: (card: StoredCard) => void;
  onDelete?: (card: StoredCard) => void;
}

const tabs = [
  { id: "summary", label: "Summary" },
  { id: "transcript", label: "Transcript" },
  { id: "ai-chat", label: "Ask AI" },
] as const;
type TabId = (typeof tabs)[number]["id"];

export function SummaryPage({ conversationId, awaiting, onDownload, onDelete }: SummaryPageProps) {
  const services = usePageServices();
  const [state, setCard] = useSummaryLoader(conversationId, awaiting, services);

  const card = state.card;
  if (state.phase === "loading") {
    return (
      <div className="bv-sp bv-sp--center" aria-busy="true">
        <span className="bv-spinner" aria-hidden="true" />
      </div>
    );
  }
  if (card === undefined) {
    return (
      <div className="bv-sp bv-sp--center">
        <MissingMeeting conversationId={conversationId} spool={state.spool} error={state.error} services={services} />
      </div>
    );
  }
  return (
    <LoadedPage
      card={card}
      state={state}
      setCard={setCard}
      services={services}
      onDownload={onDownload}
      onDelete={onDelete}
    />
  );
}

interface LoadedPageProps {
  card: StoredCard;
  state: LoaderState;
  setCard: (card: StoredCard) => void;
  services: PageServices;
  onDownload?: (card: StoredCard) => void;
  onDelete?: (card: StoredCard) => void;
}

function LoadedPage({ card, state, setCard, services, onDownload, onDelete }: LoadedPageProps) {
  const shell = useShell();
  const conversationId = card.id;
  const { isMeetingInProgress, showAssistBarWithoutCapture } = useAppState();
  const [tab, setTab] = useState<TabId>("summary");
  const [mailOpen, setMailOpen] = useState(false);
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const [feedbackFlag, setFeedbackFlag] = useStoredValue(feedbackKey(conversationId));
  const [resuming, setResuming] = useState(false);

  // The card of the meeting that runs, to tell "this meeting" from "another meeting".
  const [runningCard, setRunningCard] = useState<string | undefined>(undefined);
  useEvent<unknown>("meeting-state-changed", (payload) => {
    const meeting = readMeetingState(payload);
    setRunningCard(meeting?.active === true ? (meeting.conversationId ?? undefined) : undefined);
  });
  useEffect(() => {
    if (shell.desktop) shell.bridge.emit("query-meeting-state", null).catch(() => {});
  }, [shell]);

  const speakerName = state.speakerName ?? verifiedSpeakerName(card);
  const chat = useSummaryChat(card, speakerName, services);
  const feedbackSent = feedbackFlag === "1";

  const resume = async () => {
    setResuming(true);
    const notice = await resumeSession(
      {
        clock: browserClock,
        requestId: () => `resume-${Date.now()}-${Math.random().toString(36).slice(2, 10)}`,
        showMainWindow: showAssistBarWithoutCapture,
        emitToMain: (event, payload) => shell.bridge.emitTo(windowLabel("main"), event, payload),
        subscribe: (event, handler) => shell.bridge.subscribe(event, (received) => handler(received.payload)),
        log: services.log,
      },
      { inProgress: isMeetingInProgress, conversationId: runningCard },
      conversationId,
    );
    services.notify(notice);
    setResuming(false);
  };

  return (
    <div className="bv-sp">
      <header className="bv-sp__header">
        <div className="bv-sp__heading">
          <h1 className="bv-sp__title">{card.title}</h1>
          {card.createdAt > 0 && <p className="bv-sp__date">{dayjs(card.createdAt).format("ddd D MMM YYYY, HH:mm")}</p>}
        </div>
        <div className="bv-sp__actions">
          <button
            type="button"
            className="bv-button bv-button--primary bv-sp-small"
            title="Continue this meeting from where it left off."
            disabled={resuming}
            onClick={() => void resume()}
          >
            {resuming && <span className="bv-spinner" aria-hidden="true" />}
            Resume Session
          </button>
          <button type="button" className="bv-button bv-sp-small" onClick={() => setMailOpen(true)}>
            Follow-up email
          </button>
          <button
            type="button"
            className="bv-button bv-sp-small"
            disabled={onDownload === undefined}
            onClick={() => onDownload?.(card)}
          >
            Download
          </button>
          <button
            type="button"
            className="bv-button bv-button--ghost bv-sp-small bv-sp__delete"
            disabled={onDelete === undefined}
            onClick={() => onDelete?.(card)}
          >
            Delete meeting
          </button>
        </div>
      </header>

      <div className="bv-sp__tabs" role="tablist" aria-label={card.title}>
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            id={`bv-sp-tab-${t.id}`}
            aria-selected={tab === t.id}
            aria-controls={`bv-sp-panel-${t.id}`}
            className={tab === t.id ? "bv-sp__tab bv-sp__tab--active" : "bv-sp__tab"}
            onClick={() => setTab(t.id)}
          >
            {t.label}
          </button>
        ))}
      </div>

      <div className="bv-sp__body" role="tabpanel" id={`bv-sp-panel-${tab}`} aria-labelledby={`bv-sp-tab-${tab}`}>
        {tab === "summary" && (
          <SummaryTab
            card={card}
            pending={state.pending}
            speakerName={speakerName}
            onCardChange={setCard}
            services={services}
          />
        )}
        {tab === "transcript" && <TranscriptTab card={card} speakerName={speakerName} services={services} />}
        {tab === "ai-chat" && (
          <AskAiTab card={card} chatRevision={state.chatRevision} services={services} chat={chat.state} />
        )}
        <SummaryChatComposer
          input={chat.input}
          onInput={chat.setInput}
          popoverOpen={chat.popoverOpen}
          onPopover={chat.setPopoverOpen}
          busy={chat.state.streamingId !== undefined}
          messages={chat.state.messages}
          onAsk={(question) => {
            setTab("ai-chat");
            chat.ask(question);
          }}
        />
      </div>

      <button
        type="button"
        className={feedbackSent ? "bv-button bv-sp__feedback bv-sp__feedback--sent" : "bv-button bv-sp__feedback"}
        title={feedbackSent ? "Update your feedback" : "Share feedback on this meeting"}
        onClick={() => setFeedbackOpen(true)}
      >
        {feedbackSent ? "Feedback sent" : "Feedback"}
      </button>

      <FollowUpDialog open={mailOpen} onClose={() => setMailOpen(false)} card={card} services={services} />
      <FeedbackDialog
        open={feedbackOpen}
        onClose={() => setFeedbackOpen(false)}
        conversationId={conversationId}
        services={services}
        onSent={() => setFeedbackFlag("1")}
      />
    </div>
  );
}
