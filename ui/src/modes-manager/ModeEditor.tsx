// The editor of a new or saved custom mode: its name, the active switch, "More options"
// with "Delete mode", the real-time prompt with the attach menu, the counter and "Save",
// then the knowledge sources and the notes template.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { MoreIcon } from "../hub/icons";
import { AttachMenu } from "./AttachMenu";
import { ActiveSwitch } from "./ActiveSwitch";
import { NotesTemplate } from "./NotesTemplate";
import { maxPromptChars, promptCounter } from "./prompt-limits";
import { KnowledgeSources, useModeSources } from "./sources-slot";
import type { AttachKind, ModeEditor as EditorState } from "./use-mode-editor";

function MoreOptions(props: { onDelete: () => void }) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <button type="button" className="bv-mm-icon-button" aria-label="More options" title="More options">
          <MoreIcon />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="bv-mm-menu" align="end" sideOffset={6} collisionPadding={8}>
          <DropdownMenu.Item className="bv-mm-menu__item bv-mm-menu__item--danger" onSelect={props.onDelete}>
            Delete mode
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

export function ModeEditor({ editor }: { editor: EditorState }) {
  const savedId = editor.editing.kind === "existing" ? editor.editing.id : undefined;
  const sources = useModeSources(savedId);
  const active = savedId !== undefined && editor.selectedMeetingMode === savedId;
  const { form } = editor;
  const overLimit = form.body.length > maxPromptChars;

  const attach = async (kind: AttachKind) => {
    const id = await editor.modeForAttaching(kind);
    if (id === undefined) return;
    if (kind === "create") {
      sources.createFile(id);
      return;
    }
    await sources.attachFiles(id).catch((e: unknown) => console.warn("[Modes] attaching files failed", e));
  };

  return (
    <div className="bv-mm-view bv-mm-editor">
      <div className="bv-mm-editor__head">
        <input
          className="bv-mm-editor__name"
          placeholder="Untitled Mode"
          aria-label="Mode name"
          data-tour="mode-name"
          value={form.name}
          onChange={(e) => editor.setName(e.target.value)}
        />
        <label className="bv-mm-active">
          <span>Active</span>
          <ActiveSwitch
            checked={active}
            disabled={savedId === undefined}
            label={active ? "Deactivate mode" : "Activate mode"}
            tour={savedId === undefined ? undefined : "mode-active"}
            onChange={(on) => savedId !== undefined && editor.setActive(savedId, on)}
          />
        </label>
        {savedId !== undefined && <MoreOptions onDelete={() => void editor.deleteMode(savedId)} />}
      </div>

      <section className="bv-mm-section" aria-labelledby="bv-mm-prompt-title">
        <h3 className="bv-mm-section__title" id="bv-mm-prompt-title">
          Real-time prompt
        </h3>
        <div className="bv-mm-prompt">
          {form.heading !== null && <p className="bv-mm-prompt__heading">{form.heading.replace(/^#+\s*/, "")}</p>}
          <textarea
            className="bv-mm-prompt__body"
            aria-labelledby="bv-mm-prompt-title"
            placeholder="Describe how the AI should behave in this mode. This will be appended to the base assistant instructions."
            data-tour="mode-prompt"
            value={form.body}
            onChange={(e) => editor.setBody(e.target.value)}
          />
          <div className="bv-mm-prompt__bar">
            <AttachMenu
              uploading={sources.uploading}
              fileCount={sources.fileCount}
              onAttach={() => void attach("attach")}
              onCreate={() => void attach("create")}
            />
            <span className={`bv-mm-prompt__counter${overLimit ? " bv-mm-prompt__counter--over" : ""}`}>
              {promptCounter(form.body.length)}
            </span>
            <button
              type="button"
              className="bv-button bv-button--primary"
              data-tour="mode-create"
              disabled={!editor.saveEnabled}
              onClick={editor.save}
            >
              Save
            </button>
          </div>
        </div>
      </section>

      <KnowledgeSources sources={sources} />
      <NotesTemplate sections={form.noteSections} onChange={editor.setNoteSections} />
    </div>
  );
}
