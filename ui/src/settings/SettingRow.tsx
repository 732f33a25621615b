// One row of a settings page: a title and a line of explanation on the left, the row's
// control on the right.
import type { ReactNode } from "react";
import { useId } from "react";

export function SettingRow(props: { title: string; description: ReactNode; children?: ReactNode }) {
  const id = useId();
  return (
    <div className="bv-set-row" role="group" aria-labelledby={`${id}-title`}>
      <div className="bv-set-row__text">
        <h3 id={`${id}-title`} className="bv-set-row__title">
          {props.title}
        </h3>
        <p className="bv-set-row__description">{props.description}</p>
      </div>
      {props.children !== undefined && <div className="bv-set-row__control">{props.children}</div>}
    </div>
  );
}
