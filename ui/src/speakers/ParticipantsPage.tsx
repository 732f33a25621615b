// The participants page: the people whose voices the app recognises, with add (from an
// audio file), edit and delete. The state and the commands live in ParticipantsController.
// Above the list, one notice says when speaker separation or voice recognition has no
// usable model (model-status.ts).
import type { ReactNode } from "react";
import { useEffect, useState, useSyncExternalStore } from "react";
import { useShell } from "../shell/ShellContext";
import { DialogFrame } from "../settings/DialogFrame";
import { PageFrame } from "../settings/PageFrame";
import { loadUnavailableNotice } from "./model-status";
import type { Participant } from "./participants";
import { ParticipantsController, addedText, initialOf, samplesText } from "./participants";
import "./participants.css";

export default function ParticipantsPage() {
  const shell = useShell();
  const [prompt, setPrompt] = useState<((name: string | undefined) => void) | undefined>(undefined);
  const [controller] = useState(
    () =>
      new ParticipantsController({
        invoke: (cmd, args) => shell.invoke(cmd, args),
        askName: () => new Promise((resolve) => setPrompt(() => resolve)),
        toast: (title, description) => void shell.toaster.show(title, description, { variant: "success" }),
        errorToast: (title, description) => void shell.toaster.showError(title, description),
        log: (line) => {
          console.warn(line);
          void shell.invoke("dev_log", { line }).catch(() => {});
        },
      }),
  );
  const state = useSyncExternalStore(
    (listener) => controller.subscribe(listener),
    () => controller.state(),
  );
  const [editing, setEditing] = useState<Participant | undefined>(undefined);
  const [deleting, setDeleting] = useState<Participant | undefined>(undefined);
  const [notice, setNotice] = useState<string[] | undefined>(undefined);

  useEffect(() => {
    void controller.load();
  }, [controller]);

  useEffect(() => {
    let live = true;
    void loadUnavailableNotice(
      (cmd) => shell.invoke(cmd),
      (line) => void shell.invoke("dev_log", { line }).catch(() => {}),
    ).then((lines) => {
      if (live) setNotice(lines);
    });
    return () => {
      live = false;
    };
  }, [shell]);

  const answerPrompt = (name: string | undefined) => {
    prompt?.(name);
    setPrompt(undefined);
  };
  const addLabel = state.adding ? "Adding…" : undefined;
  const add = () => void controller.add();

  let body: ReactNode;
  if (state.participants === undefined && !state.loadFailed) {
    body = (
      <Placeholder title="Loading participants" text="Checking your saved voice profiles." busy>
        <span className="bv-spinner bv-people__spinner" aria-hidden="true" />
      </Placeholder>
    );
  } else if (state.participants === undefined) {
    body = (
      <Placeholder
        title="Couldn't load participants"
        text="Your saved participants have not been changed. Try loading them again."
      >
        <button type="button" className="bv-button" disabled={state.loading} onClick={() => void controller.load()}>
          Try again
        </button>
      </Placeholder>
    );
  } else if (state.participants.length === 0) {
    body = (
      <Placeholder
        title="No participants enrolled yet"
        text="Add someone from a recording, and the app will recognise their voice in future meetings."
      >
        <button type="button" className="bv-button bv-button--primary" disabled={state.adding} onClick={add}>
          {addLabel ?? "Add participant"}
        </button>
      </Placeholder>
    );
  } else {
    body = (
      <section className="bv-card bv-people" aria-labelledby="bv-people-title">
        <header className="bv-people__header">
          <h3 id="bv-people-title" className="bv-card__title">
            Saved participants ({state.participants.length})
          </h3>
          <div className="bv-people__tools">
            <button type="button" className="bv-button bv-button--primary" disabled={state.adding} onClick={add}>
              <PlusIcon />
              {addLabel ?? "Add"}
            </button>
            <button
              type="button"
              className="bv-icon-button"
              aria-label="Reload participants"
              title="Reload participants"
              disabled={state.loading}
              onClick={() => void controller.load()}
            >
              <ReloadIcon spinning={state.loading} />
            </button>
          </div>
        </header>
        <ul className="bv-people__list">
          {state.participants.map((person) => (
            <PersonRow
              key={person.id}
              person={person}
              onEdit={() => setEditing(person)}
              onDelete={() => setDeleting(person)}
            />
          ))}
        </ul>
      </section>
    );
  }

  return (
    <PageFrame title="Participant Verification" description="Manage who the app recognizes by voice">
      {notice !== undefined && (
        <div className="bv-people__notice" role="status" aria-label="Speaker models">
          {notice.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
      {body}
      <NamePrompt open={prompt !== undefined} onAnswer={answerPrompt} />
      <EditDialog
        person={editing}
        onClose={() => setEditing(undefined)}
        onSave={async (name) => {
          if (editing !== undefined && (await controller.rename(editing.id, name))) setEditing(undefined);
        }}
      />
      <DeleteDialog
        person={deleting}
        onClose={() => setDeleting(undefined)}
        onConfirm={async () => {
          if (deleting !== undefined && (await controller.remove(deleting.id))) setDeleting(undefined);
        }}
      />
    </PageFrame>
  );
}

function Placeholder(props: { title: string; text: string; busy?: boolean; children?: ReactNode }) {
  return (
    <div className="bv-empty bv-people__placeholder" role="status" aria-busy={props.busy === true}>
      <VoiceIcon />
      <p className="bv-empty__title">{props.title}</p>
      <p className="bv-empty__text">{props.text}</p>
      {props.children}
    </div>
  );
}

function PersonRow(props: { person: Participant; onEdit: () => void; onDelete: () => void }) {
  const { person } = props;
  return (
    <li className="bv-person">
      <span className="bv-person__initial" aria-hidden="true">
        {initialOf(person.name)}
      </span>
      <div className="bv-person__main">
        <p className="bv-person__name">
          <span>{person.name}</span>
          {person.needsReenrollment && <span className="bv-person__refresh">Voice sample needs refresh</span>}
        </p>
        <p className="bv-person__meta">
          <span>{addedText(person.createdAt)}</span>
          <span aria-hidden="true"> · </span>
          <span>{samplesText(person)}</span>
        </p>
      </div>
      <div className="bv-person__actions">
        <button
          type="button"
          className="bv-icon-button"
          aria-label={`Edit ${person.name}`}
          title="Edit"
          onClick={props.onEdit}
        >
          <PenIcon />
        </button>
        <button
          type="button"
          className="bv-icon-button bv-icon-button--danger"
          aria-label={`Delete ${person.name}`}
          title="Delete"
          onClick={props.onDelete}
        >
          <BinIcon />
        </button>
      </div>
    </li>
  );
}

// A name field with its two buttons; `submit` is disabled while the name is blank.
function NameForm(props: {
  initial: string;
  submit: string;
  onCancel: () => void;
  onSubmit: (name: string) => Promise<void> | void;
}) {
  const [name, setName] = useState(props.initial);
  const [saving, setSaving] = useState(false);
  const blank = name.trim() === "";
  return (
    <form
      className="bv-dialog__form"
      onSubmit={(event) => {
        event.preventDefault();
        if (blank || saving) return;
        setSaving(true);
        void Promise.resolve(props.onSubmit(name)).finally(() => setSaving(false));
      }}
    >
      <label className="bv-dialog__label" htmlFor="bv-participant-name">
        Name
      </label>
      <input
        id="bv-participant-name"
        className="bv-input"
        value={name}
        placeholder="Enter participant name"
        autoComplete="off"
        onChange={(event) => setName(event.target.value)}
      />
      <div className="bv-dialog__buttons">
        <button type="button" className="bv-button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="submit" className="bv-button bv-button--primary" disabled={blank || saving}>
          {props.submit}
        </button>
      </div>
    </form>
  );
}

function NamePrompt(props: { open: boolean; onAnswer: (name: string | undefined) => void }) {
  return (
    <DialogFrame
      open={props.open}
      onClose={() => props.onAnswer(undefined)}
      title="Name this participant"
      description="The name the app shows when it recognises this voice."
    >
      {props.open && (
        <NameForm
          initial=""
          submit="Add participant"
          onCancel={() => props.onAnswer(undefined)}
          onSubmit={(name) => props.onAnswer(name)}
        />
      )}
    </DialogFrame>
  );
}

function EditDialog(props: {
  person: Participant | undefined;
  onClose: () => void;
  onSave: (name: string) => Promise<void>;
}) {
  return (
    <DialogFrame
      open={props.person !== undefined}
      onClose={props.onClose}
      title="Edit Participant"
      description="Change the name for this participant."
    >
      {props.person !== undefined && (
        <NameForm
          key={props.person.id}
          initial={props.person.name}
          submit="Save Changes"
          onCancel={props.onClose}
          onSubmit={props.onSave}
        />
      )}
    </DialogFrame>
  );
}

function DeleteDialog(props: { person: Participant | undefined; onClose: () => void; onConfirm: () => Promise<void> }) {
  const [busy, setBusy] = useState(false);
  const name = props.person?.name ?? "";
  return (
    <DialogFrame
      open={props.person !== undefined}
      onClose={props.onClose}
      title="Delete Participant"
      description={`Are you sure you want to delete ${name}? This action cannot be undone.`}
      role="alertdialog"
    >
      <div className="bv-dialog__buttons">
        <button type="button" className="bv-button" onClick={props.onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="bv-button bv-button--danger"
          disabled={busy}
          onClick={() => {
            setBusy(true);
            void props.onConfirm().finally(() => setBusy(false));
          }}
        >
          Delete
        </button>
      </div>
    </DialogFrame>
  );
}

function VoiceIcon() {
  return (
    <svg width="40" height="40" viewBox="0 0 40 40" aria-hidden="true" className="bv-empty__icon">
      <circle cx="16" cy="14" r="6" fill="none" stroke="currentColor" strokeWidth="2" />
      <path
        d="M5 33c1.5-6 6-9 11-9s9.5 3 11 9"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
      />
      <path
        d="M29 11c1.6 1.6 1.6 4.4 0 6M32.5 8c3.3 3.3 3.3 8.7 0 12"
        fill="none"
        stroke="currentColor"
        strokeWidth="2"
        strokeLinecap="round"
      />
    </svg>
  );
}

function PlusIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true">
      <path d="M7 2v10M2 7h10" stroke="currentColor" strokeWidth="1.8" strokeLinecap="round" />
    </svg>
  );
}

function ReloadIcon(props: { spinning: boolean }) {
  return (
    <svg
      width="16"
      height="16"
      viewBox="0 0 16 16"
      aria-hidden="true"
      className={props.spinning ? "bv-people__spin" : undefined}
    >
      <path
        d="M13.5 8a5.5 5.5 0 1 1-1.6-3.9M13.5 2.5v3h-3"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.6"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

function PenIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path
        d="M10.5 2.5l3 3L6 13H3v-3z M9 4l3 3"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.5"
        strokeLinejoin="round"
      />
    </svg>
  );
}

function BinIcon() {
  return (
    <svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true">
      <path
        d="M2.5 4h11M6 4V2.5h4V4M4 4l.7 9.5h6.6L12 4M6.7 6.5v4.5M9.3 6.5v4.5"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.4"
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}
