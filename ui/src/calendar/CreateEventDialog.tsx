// The "Create Calendar Event" dialog. It is shown while mounted: the caller mounts it to
// open it and unmounts it to close it, which clears every field. A created event is
// reported to the caller (which reloads its list) and the dialog closes; a failure leaves
// the dialog open with a toast.
import * as Dialog from "@radix-ui/react-dialog";
import dayjs from "dayjs";
import { useId, useState } from "react";
import { errorText, formatCommandError } from "../shell/command-error";
import { useShell } from "../shell/ShellContext";
import "../settings/dialog.css";
import type { EventForm } from "./create-event";
import {
  addAttendee,
  clearedForm,
  eventRequest,
  formProblem,
  hourOptions,
  minuteOptions,
  openingForm,
  timeZones,
  zoneLabel,
} from "./create-event";
import { DatePicker } from "./DatePicker";
import { CloseIcon, PlusIcon, VideoIcon } from "./icons";

export const createFallbackText = "Failed to create event";

const Required = () => (
  <span className="bv-cal-form__required" aria-hidden="true">
    {" *"}
  </span>
);

function TimeField(props: {
  label: string;
  hour: string;
  minute: string;
  disabled: boolean;
  onChange: (hour: string, minute: string) => void;
}) {
  const id = useId();
  return (
    <div className="bv-cal-form__field" role="group" aria-labelledby={id}>
      <span id={id} className="bv-cal-form__label">
        {props.label}
        <Required />
      </span>
      <div className="bv-cal-form__time">
        <select
          className="bv-cal-form__select"
          aria-label={`${props.label} hour`}
          value={props.hour}
          disabled={props.disabled}
          onChange={(e) => props.onChange(e.target.value, props.minute)}
        >
          {hourOptions.map((hour) => (
            <option key={hour} value={hour}>
              {hour}
            </option>
          ))}
        </select>
        <span aria-hidden="true">:</span>
        <select
          className="bv-cal-form__select"
          aria-label={`${props.label} minute`}
          value={props.minute}
          disabled={props.disabled}
          onChange={(e) => props.onChange(props.hour, e.target.value)}
        >
          {minuteOptions.map((minute) => (
            <option key={minute} value={minute}>
              {minute}
            </option>
          ))}
        </select>
      </div>
    </div>
  );
}

export function CreateEventDialog({ onClose, onCreated }: { onClose: () => void; onCreated: () => void }) {
  const shell = useShell();
  const [now] = useState(() => dayjs());
  const [form, setForm] = useState<EventForm>(() => openingForm(now));
  const [attendeeInput, setAttendeeInput] = useState("");
  const [problem, setProblem] = useState<string | undefined>(undefined);
  const [saving, setSaving] = useState(false);
  const ids = {
    title: useId(),
    description: useId(),
    location: useId(),
    date: useId(),
    dateLabel: useId(),
    zone: useId(),
    attendee: useId(),
  };

  const change = (patch: Partial<EventForm>) => setForm((current) => ({ ...current, ...patch }));
  const addTyped = () => {
    change({ attendees: addAttendee(form.attendees, attendeeInput) });
    setAttendeeInput("");
  };

  const save = async () => {
    const found = formProblem(form, dayjs());
    setProblem(found);
    if (found !== undefined) return;
    setSaving(true);
    try {
      await shell.invoke("create_calendar_event", { eventData: eventRequest(form, Date.now()) });
      setForm(clearedForm);
      onCreated();
      onClose();
    } catch (error) {
      console.warn("[Calendar] creating an event failed:", errorText(error));
      void shell.toaster.showError("Couldn't create event", formatCommandError(error, createFallbackText));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && !saving && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="bv-dialog__overlay" />
        <Dialog.Content className="bv-dialog bv-cal-create">
          <Dialog.Title className="bv-dialog__title">Create Calendar Event</Dialog.Title>
          <Dialog.Description className="bv-dialog__description">
            Schedule a new event on your calendar
          </Dialog.Description>
          <form
            className="bv-cal-form"
            noValidate
            onSubmit={(e) => {
              e.preventDefault();
              void save();
            }}
          >
            <div className="bv-cal-form__field">
              <label htmlFor={ids.title} className="bv-cal-form__label">
                Event Title
                <Required />
              </label>
              <input
                id={ids.title}
                className="bv-cal-form__input"
                placeholder="e.g., Team Standup"
                value={form.title}
                disabled={saving}
                onChange={(e) => change({ title: e.target.value })}
              />
            </div>
            <div className="bv-cal-form__field">
              <label htmlFor={ids.description} className="bv-cal-form__label">
                Description
              </label>
              <textarea
                id={ids.description}
                className="bv-cal-form__input bv-cal-form__textarea"
                rows={3}
                value={form.description}
                disabled={saving}
                onChange={(e) => change({ description: e.target.value })}
              />
            </div>
            <div className="bv-cal-form__field">
              <label htmlFor={ids.location} className="bv-cal-form__label">
                Location
              </label>
              <input
                id={ids.location}
                className="bv-cal-form__input"
                value={form.location}
                disabled={saving}
                onChange={(e) => change({ location: e.target.value })}
              />
            </div>
            <div className="bv-cal-form__field">
              <span id={ids.dateLabel} className="bv-cal-form__label">
                Start Date
                <Required />
              </span>
              <DatePicker
                id={ids.date}
                labelledBy={ids.dateLabel}
                value={form.date}
                now={now}
                disabled={saving}
                onChange={(date) => change({ date })}
              />
            </div>
            <div className="bv-cal-form__row">
              <TimeField
                label="Start Time"
                hour={form.startHour}
                minute={form.startMinute}
                disabled={saving}
                onChange={(startHour, startMinute) => change({ startHour, startMinute })}
              />
              <TimeField
                label="End Time"
                hour={form.endHour}
                minute={form.endMinute}
                disabled={saving}
                onChange={(endHour, endMinute) => change({ endHour, endMinute })}
              />
            </div>
            <p className="bv-cal-form__note">End date will use the same day as start date.</p>
            <div className="bv-cal-form__field">
              <label htmlFor={ids.zone} className="bv-cal-form__label">
                Timezone
              </label>
              <select
                id={ids.zone}
                className="bv-cal-form__select"
                value={form.timeZone}
                disabled={saving}
                onChange={(e) => change({ timeZone: e.target.value })}
              >
                {timeZones.map((zone) => (
                  <option key={zone} value={zone}>
                    {zoneLabel(zone)}
                  </option>
                ))}
              </select>
            </div>
            <button
              type="button"
              className={`bv-button bv-cal-form__meet${form.googleMeet ? " bv-cal-form__meet--on" : ""}`}
              aria-pressed={form.googleMeet}
              disabled={saving}
              onClick={() => change({ googleMeet: !form.googleMeet })}
            >
              <VideoIcon />
              {form.googleMeet ? "Google Meet Added" : "Add Google Meet"}
            </button>
            <div className="bv-cal-form__field">
              <label htmlFor={ids.attendee} className="bv-cal-form__label">
                Attendees
              </label>
              <div className="bv-cal-form__attendee-entry">
                <input
                  id={ids.attendee}
                  type="email"
                  className="bv-cal-form__input"
                  placeholder="name@example.com"
                  value={attendeeInput}
                  disabled={saving}
                  onChange={(e) => setAttendeeInput(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key !== "Enter") return;
                    e.preventDefault();
                    addTyped();
                  }}
                />
                <button
                  type="button"
                  className="bv-icon-button"
                  aria-label="Add attendee"
                  disabled={saving}
                  onClick={addTyped}
                >
                  <PlusIcon />
                </button>
              </div>
              {form.attendees.length > 0 && (
                <ul className="bv-cal-form__attendees" aria-label="Attendees">
                  {form.attendees.map((email) => (
                    <li key={email} className="bv-cal-form__attendee">
                      <span>{email}</span>
                      <button
                        type="button"
                        className="bv-cal-form__remove"
                        aria-label={`Remove ${email}`}
                        disabled={saving}
                        onClick={() => change({ attendees: form.attendees.filter((a) => a !== email) })}
                      >
                        <CloseIcon />
                      </button>
                    </li>
                  ))}
                </ul>
              )}
            </div>
            {problem !== undefined && (
              <p className="bv-cal-form__problem" role="alert">
                {problem}
              </p>
            )}
            <div className="bv-dialog__buttons">
              <button type="button" className="bv-button" disabled={saving} onClick={onClose}>
                Cancel
              </button>
              <button type="submit" className="bv-button bv-button--primary" disabled={saving}>
                {saving && <span className="bv-spinner" aria-hidden="true" />}
                Create Event
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
