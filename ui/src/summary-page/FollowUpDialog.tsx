// "Follow-up Email": a draft made from the summary, with its recipients and subject,
// handed to Gmail's compose page in the browser.
import { useState } from "react";
import { useShell } from "../shell/ShellContext";
import type { StoredCard } from "../summary/card";
import { errorText } from "./card-write";
import { checkRecipients, composeFollowUpBody, composeUrl } from "./follow-up";
import { DialogFrame } from "../settings/DialogFrame";
import type { PageServices } from "./page-services";

export function FollowUpDialog(props: {
  open: boolean;
  onClose: () => void;
  card: StoredCard;
  services: PageServices;
}) {
  return (
    <DialogFrame
      open={props.open}
      onClose={props.onClose}
      title="Follow-up Email"
      description="Compose a follow-up email for this meeting."

      className="bv-sp-dialog--wide"
    >
      {props.open && <FollowUpForm {...props} />}
    </DialogFrame>
  );
}

function FollowUpForm({ onClose, card, services }: { onClose: () => void; card: StoredCard; services: PageServices }) {
  const shell = useShell();
  const [to, setTo] = useState("");
  const [cc, setCc] = useState("");
  const [bcc, setBcc] = useState("");
  const [copies, setCopies] = useState(false);
  const [subject, setSubject] = useState(card.title);
  const [body, setBody] = useState(() => composeFollowUpBody(card.summary));
  const [sending, setSending] = useState(false);

  const send = async () => {
    const check = checkRecipients({ to, cc, bcc });
    if (!check.ok) {
      services.notify({ title: check.title, description: check.description, variant: "error" });
      return;
    }
    setSending(true);
    try {
      const user = await shell.currentUser.lookup().catch(() => null);
      const url = composeUrl({ to: check.to, cc: check.cc, bcc: check.bcc, subject, body, account: user?.email });
      await services.invoke("plugin:opener|open_url", { url });
      services.notify({
        title: "Gmail opened",
        description: "Review the follow-up draft and send it from Gmail.",
        variant: "success",
      });
      onClose();
    } catch (e) {
      services.log("[Summary] opening Gmail failed", errorText(e));
      services.notify({ title: "Could not open Gmail", description: errorText(e), variant: "error" });
    } finally {
      setSending(false);
    }
  };

  return (
    <form
      className="bv-sp-mail"
      onSubmit={(e) => {
        e.preventDefault();
        void send();
      }}
    >
      <div className="bv-sp-row">
        <label className="bv-sp-field bv-sp-field--grow">
          <span className="bv-sp-field__label">To</span>
          <input
            className="bv-sp-input"
            type="text"
            inputMode="email"
            placeholder="name@example.com"
            value={to}
            onChange={(e) => setTo(e.target.value)}
          />
        </label>
        {!copies && (
          <button
            type="button"
            className="bv-button bv-button--ghost bv-sp-mail__copies"
            onClick={() => setCopies(true)}
          >
            CC BCC
          </button>
        )}
      </div>
      {copies && (
        <div className="bv-sp-row">
          <label className="bv-sp-field bv-sp-field--grow">
            <span className="bv-sp-field__label">CC</span>
            <input
              className="bv-sp-input"
              type="text"
              inputMode="email"
              value={cc}
              onChange={(e) => setCc(e.target.value)}
            />
          </label>
          <label className="bv-sp-field bv-sp-field--grow">
            <span className="bv-sp-field__label">BCC</span>
            <input
              className="bv-sp-input"
              type="text"
              inputMode="email"
              value={bcc}
              onChange={(e) => setBcc(e.target.value)}
            />
          </label>
        </div>
      )}
      <label className="bv-sp-field">
        <span className="bv-sp-field__label">Subject</span>
        <input className="bv-sp-input" value={subject} onChange={(e) => setSubject(e.target.value)} />
      </label>
      <textarea
        className="bv-sp-input bv-sp-mail__body"
        aria-label="Body"
        value={body}
        onChange={(e) => setBody(e.target.value)}
      />
      <div className="bv-dialog__buttons">
        <button type="button" className="bv-button" onClick={() => setBody(composeFollowUpBody(card.summary))}>
          Regenerate draft
        </button>
        <button type="submit" className="bv-button bv-button--primary" disabled={sending}>
          Send with Gmail
        </button>
      </div>
    </form>
  );
}
