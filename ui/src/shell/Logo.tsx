// The product mark: a dark disc with the lime ring.
export function Logo({ size = 32, title }: { size?: number; title?: string }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 38 38"
      role={title === undefined ? "presentation" : "img"}
      aria-hidden={title === undefined ? true : undefined}
      aria-label={title}
      className="bv-logo"
    >
      <circle cx="19" cy="19" r="18" fill="#1f201c" stroke="rgb(255 255 255 / 14%)" strokeWidth="1" />
      <circle cx="19" cy="19" r="13.5" fill="none" stroke="#d9ee50" strokeWidth="3" />
    </svg>
  );
}
