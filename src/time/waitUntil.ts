/** The longest single wait: a day, far below the 2³¹−1 ms (24.8 days) beyond which browsers fire a timer at once. */
const LONGEST_WAIT_MS = 24 * 3600_000;

/**
 * Calls `then` once the wall clock has reached `time`, unless the returned
 * function cancels it first; nothing happens when that time has passed
 * already. It waits in steps of at most a day and reads the clock after
 * each: a timer that fires a moment early (the wall clock and the timers'
 * clock may drift apart), or a clock set back by weeks, only waits on.
 */
export function waitUntil(time: number, then: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const wait = () => {
    timer = setTimeout(() => (Date.now() >= time ? then() : wait()), Math.min(time - Date.now(), LONGEST_WAIT_MS));
  };
  if (Date.now() < time) wait();
  return () => clearTimeout(timer);
}
