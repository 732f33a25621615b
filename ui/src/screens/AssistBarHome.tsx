// The assist bar's window content until the assist bar arrives: a compact bar that says
// Brisvale is ready.
import { Logo } from "../shell/Logo";

export default function AssistBarHome() {
  return (
    <main className="bv-bar" aria-label="Assist bar">
      <Logo size={22} />
      <span className="bv-bar__text">Brisvale is ready</span>
    </main>
  );
}
