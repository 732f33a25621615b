// The update signs on the user-menu button: a progress ring around the avatar, a short
// status text and a dot.
import type { ReactNode } from "react";
import type { ButtonIndicator } from "./update-indicator";

const ringSize = 34;
const ringRadius = 15.5;
const ringLength = 2 * Math.PI * ringRadius;

export function ProgressRing({ percent }: { percent: number }) {
  return (
    <svg
      className="bv-tb-ring"
      width={ringSize}
      height={ringSize}
      viewBox={`0 0 ${ringSize} ${ringSize}`}
      aria-hidden="true"
    >
      <circle className="bv-tb-ring__track" cx={ringSize / 2} cy={ringSize / 2} r={ringRadius} />
      <circle
        className="bv-tb-ring__value"
        cx={ringSize / 2}
        cy={ringSize / 2}
        r={ringRadius}
        strokeDasharray={ringLength}
        strokeDashoffset={ringLength * (1 - percent / 100)}
      />
    </svg>
  );
}

// The avatar with the signs of `indicator` around it.
export function WithUpdateSigns({ indicator, children }: { indicator: ButtonIndicator; children: ReactNode }) {
  return (
    <>
      {indicator.status !== null && <span className="bv-tb-update-status">{indicator.status}</span>}
      <span className="bv-tb-user__avatar">
        {children}
        {indicator.ring !== null && <ProgressRing percent={indicator.ring} />}
        {indicator.dot !== null && (
          <span className="bv-tb-update-dot" role="img" aria-label={indicator.dot} title={indicator.dot} />
        )}
      </span>
    </>
  );
}
