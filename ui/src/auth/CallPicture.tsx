// The sign-in screen's picture: a video call drawn in CSS with a mock-up of the assist bar
// typing a question and its answer. It calls nothing; it only plays the canned exchange.
import { useEffect, useState } from "react";

const question = "What did they say about the launch date?";
const answer =
  "They moved the launch to March 14 so QA can finish the billing tests. Ask whether the marketing plan moves too.";
const questionStartMs = 180;
const questionStepMs = 20;
const answerDelayMs = 240;
const answerStepMs = 18;
const answerChars = 3;
const clockWrapS = 120;

function reducedMotion(): boolean {
  return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
}

function useTyping() {
  const [shown, setShown] = useState(() =>
    reducedMotion() ? { q: question.length, a: answer.length } : { q: 0, a: 0 },
  );
  useEffect(() => {
    if (reducedMotion()) return;
    let timer: ReturnType<typeof setTimeout>;
    let q = 0;
    let a = 0;
    const typeAnswer = () => {
      a = Math.min(answer.length, a + answerChars);
      setShown({ q, a });
      if (a < answer.length) timer = setTimeout(typeAnswer, answerStepMs);
    };
    const typeQuestion = () => {
      q++;
      setShown({ q, a });
      timer = setTimeout(
        q < question.length ? typeQuestion : typeAnswer,
        q < question.length ? questionStepMs : answerDelayMs,
      );
    };
    timer = setTimeout(typeQuestion, questionStartMs);
    return () => clearTimeout(timer);
  }, []);
  return shown;
}

function useClock() {
  const [seconds, setSeconds] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setSeconds((s) => (s + 1) % clockWrapS), 1000);
    return () => clearInterval(timer);
  }, []);
  return `${String(Math.floor(seconds / 60)).padStart(2, "0")}:${String(seconds % 60).padStart(2, "0")}`;
}

const people = [
  { initials: "AM", hue: 200 },
  { initials: "JR", hue: 28 },
  { initials: "SK", hue: 280 },
  { initials: "LT", hue: 150 },
];

export function CallPicture() {
  const { q, a } = useTyping();
  const clock = useClock();
  return (
    <div className="bv-call" aria-hidden="true">
      <div className="bv-call__grid">
        {people.map((p) => (
          <div key={p.initials} className="bv-call__tile" style={{ "--hue": p.hue } as React.CSSProperties}>
            <span className="bv-call__avatar">{p.initials}</span>
          </div>
        ))}
      </div>
      <div className="bv-call__toolbar">
        <span className="bv-call__dot" />
        <span className="bv-call__dot" />
        <span className="bv-call__dot bv-call__dot--end" />
      </div>
      <div className="bv-mock">
        <div className="bv-mock__bar">
          <span className="bv-mock__rec" />
          <span className="bv-mock__clock">{clock}</span>
          <span className="bv-mock__chip bv-mock__chip--active">Sales</span>
          <span className="bv-mock__chip">What to say</span>
          <span className="bv-mock__chip">Recap</span>
          <span className="bv-mock__spacer" />
          <span className="bv-mock__icon bv-mock__icon--pause" />
          <span className="bv-mock__icon bv-mock__icon--stop" />
          <span className="bv-mock__icon bv-mock__icon--collapse" />
        </div>
        <div className="bv-mock__panel">
          <p className="bv-mock__question">{question.slice(0, q)}</p>
          {a > 0 && <p className="bv-mock__answer">{answer.slice(0, a)}</p>}
        </div>
      </div>
    </div>
  );
}
