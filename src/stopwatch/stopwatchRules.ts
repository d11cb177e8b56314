import { dayOf, endOfDay } from '../time';

/** What the stopwatch holds; the shown time is always worked out from these and the clock. */
export interface StopwatchTimes {
  /** Start of the running segment; null while not running. */
  startedAt: number | null;
  /** Time of the segments that have ended. */
  accumulatedMs: number;
  /** The local day the stopwatch belongs to and books on. */
  dayIso: string;
}

export function idleStopwatch(now = Date.now()): StopwatchTimes {
  return { startedAt: null, accumulatedMs: 0, dayIso: dayOf(now) };
}

export function isRunning(sw: StopwatchTimes): boolean {
  return sw.startedAt !== null;
}

/** Running, or paused with time on it. */
export function holdsTime(sw: StopwatchTimes): boolean {
  return isRunning(sw) || sw.accumulatedMs > 0;
}

// A wall clock set back while running would make the segment negative; it
// counts as zero instead, so the display never shows a negative time.
export function elapsedMs(sw: StopwatchTimes, now: number): number {
  return sw.accumulatedMs + (sw.startedAt === null ? 0 : Math.max(0, now - sw.startedAt));
}

export function elapsedSeconds(sw: StopwatchTimes, now: number): number {
  return Math.floor(elapsedMs(sw, now) / 1000);
}

export function isStale(sw: StopwatchTimes, now: number): boolean {
  return sw.dayIso !== dayOf(now) && holdsTime(sw);
}

/**
 * An entry belongs to one day: once the stopwatch's day is over, it stops at
 * that day's last millisecond and waits, paused, to be booked or discarded.
 * Gives the same object when nothing changes.
 */
export function cutAtMidnight(sw: StopwatchTimes, now: number): StopwatchTimes {
  if (sw.startedAt === null || sw.dayIso === dayOf(now)) return sw;
  const counted = Math.max(0, endOfDay(sw.dayIso) - sw.startedAt);
  return { startedAt: null, accumulatedMs: sw.accumulatedMs + counted, dayIso: sw.dayIso };
}

/**
 * A paused stopwatch runs on with its project, day and time; null when there
 * is nothing to resume. A running one is never restarted, which would drop
 * its current segment.
 */
export function resumed(sw: StopwatchTimes, now: number): StopwatchTimes | null {
  return sw.startedAt === null && sw.accumulatedMs > 0 ? { ...sw, startedAt: now } : null;
}

export function started(now: number): StopwatchTimes {
  return { startedAt: now, accumulatedMs: 0, dayIso: dayOf(now) };
}
