// The small line icons of the tour's cards.
import { LineIcon } from "../shell/LineIcon";

const paths: Record<string, React.ReactNode> = {
  spark: <path d="M12 3l2 6 6 2-6 2-2 6-2-6-6-2 6-2z" />,
  modes: (
    <>
      <rect x="3" y="4" width="18" height="6" rx="2" />
      <rect x="3" y="14" width="18" height="6" rx="2" />
    </>
  ),
  plus: <path d="M12 5v14M5 12h14" />,
  pen: <path d="M4 20h4L19 9l-4-4L4 16z" />,
  chat: <path d="M4 5h16v11H9l-5 4z" />,
  file: <path d="M6 3h8l4 4v14H6zM14 3v4h4" />,
  check: <path d="M5 12l5 5 9-10" />,
  launch: <path d="M5 19l4-1 10-10-3-3L6 15zM14 6l3 3" />,
  screen: (
    <>
      <rect x="3" y="4" width="18" height="12" rx="2" />
      <path d="M8 20h8" />
    </>
  ),
  shield: <path d="M12 3l7 3v6c0 4-3 7-7 9-4-2-7-5-7-9V6z" />,
};

export function TourIcon({ name }: { name: string }) {
  return <LineIcon size={18}>{paths[name] ?? paths.spark}</LineIcon>;
}
