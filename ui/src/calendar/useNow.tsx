// The current time for relative texts ("Starts in", "Up next"), renewed on an interval.
import dayjs from "dayjs";
import type { Dayjs } from "dayjs";
import { useEffect, useState } from "react";

export function useNow(everyMs: number): Dayjs {
  const [now, setNow] = useState(() => dayjs());
  useEffect(() => {
    const timer = setInterval(() => setNow(dayjs()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}
