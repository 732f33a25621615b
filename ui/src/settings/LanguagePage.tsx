// "Language": the language spoken in meetings (for transcription) and the language of AI
// answers and meeting notes. The preferences are read again from the back end on open; a
// choice is saved there and announced to every window by the application state.
import * as Select from "@radix-ui/react-select";
import { useEffect, useId } from "react";
import { useAppState } from "../state/AppStateProvider";
import type { LanguageOption } from "../state/languages";
import { PageFrame } from "./PageFrame";
import "./settings-pages.css";

export default function LanguagePage() {
  const state = useAppState();
  const { reloadLanguagePreferences } = state;
  useEffect(() => {
    void reloadLanguagePreferences();
  }, [reloadLanguagePreferences]);

  return (
    <PageFrame title="Language" description="Choose the language for your meeting transcription and AI responses.">
      <LanguageCard
        title="Transcription language"
        text="Select the language you speak in meetings. A change applies from your next meeting."
        options={state.transcriptionOptions}
        value={state.transcriptionLanguage}
        onChange={(code) => void state.setTranscriptionLanguage(code)}
      />
      <LanguageCard
        title="Output language"
        text="Your preferred language for AI and meeting notes. A change applies to the next answer."
        options={state.outputOptions}
        value={state.outputLanguage}
        onChange={(code) => void state.setOutputLanguage(code)}
      />
    </PageFrame>
  );
}

function LanguageCard(props: {
  title: string;
  text: string;
  options: LanguageOption[];
  value: string;
  onChange: (code: string) => void;
}) {
  const id = useId();
  const known = props.options.some((option) => option.code === props.value);
  return (
    <section className="bv-card" aria-labelledby={`${id}-title`}>
      <h3 id={`${id}-title`} className="bv-card__title">
        {props.title}
      </h3>
      <p className="bv-card__text">{props.text}</p>
      <div className="bv-field-row">
        <Select.Root value={known ? props.value : ""} onValueChange={props.onChange}>
          <Select.Trigger className="bv-select" aria-labelledby={`${id}-title`}>
            <Select.Value placeholder="Select language" />
            <Select.Icon className="bv-select__icon">
              <svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true">
                <path d="M3 4.5l3 3 3-3" fill="none" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
              </svg>
            </Select.Icon>
          </Select.Trigger>
          <Select.Portal>
            <Select.Content className="bv-select__content" position="popper" sideOffset={4}>
              <Select.Viewport>
                {props.options.map((option) => (
                  <Select.Item key={option.code} value={option.code} className="bv-select__item">
                    <Select.ItemText>{option.label}</Select.ItemText>
                  </Select.Item>
                ))}
              </Select.Viewport>
            </Select.Content>
          </Select.Portal>
        </Select.Root>
      </div>
    </section>
  );
}
