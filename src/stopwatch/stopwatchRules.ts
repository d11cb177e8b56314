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

// Days compare as their YYYY-MM-DD text. Only a day that is over makes the
// stopwatch stale: a day after today (a clock set back) is not booked on.
export function isStale(sw: StopwatchTimes, now: number): boolean {
  return sw.dayIso < dayOf(now) && holdsTime(sw);
}

/**
 * The page's last look at a running stopwatch: the start of the segment it
 * saw and the wall clock's time then. Up to that time the segment ran on its
 * day, and the time it showed was counted.
 */
export interface Sighting {
  startedAt: number;
  at: number;
}

/** The time of the sighting when it is of this running segment, else null. */
function seenAt(sw: StopwatchTimes, seen: Sighting | null): number | null {
  return seen !== null && sw.startedAt !== null && seen.startedAt === sw.startedAt ? seen.at : null;
}

/**
 * An entry belongs to one day: once the stopwatch's day is over, it stops at
 * that day's end and waits, paused, to be booked or discarded. Gives the
 * same object when nothing changes.
 */
export function cutAtMidnight(sw: StopwatchTimes, now: number, seen: Sighting | null = null): StopwatchTimes {
  if (sw.startedAt === null || sw.dayIso === dayOf(now)) return sw;
  const counted = Math.max(0, endOfSegmentDay(sw, now, seen) - sw.startedAt);
  return { startedAt: null, accumulatedMs: sw.accumulatedMs + counted, dayIso: sw.dayIso };
}

/**
 * Where the running segment's day ends: at its last millisecond in the
 * machine's time zone. A zone that moved east since the start (a traveller,
 * a laptop that follows its location) ends that day earlier, even before the
 * segment began; the time worked is kept all the same. The page saw the
 * segment on its day up to its last sighting; a restored segment that begins
 * after the end of its day here counts up to now, though no further than the
 * end of the day it began on here.
 */
function endOfSegmentDay(sw: StopwatchTimes, now: number, seen: Sighting | null): number {
  const end = endOfDay(sw.dayIso);
  const sightedAt = seenAt(sw, seen);
  if (sightedAt !== null) return Math.max(end, sightedAt);
  return end >= sw.startedAt! ? end : Math.min(now, endOfDay(dayOf(sw.startedAt)));
}

/**
 * A wall clock set back while the page watches the stopwatch (to correct a
 * clock that ran ahead, say) takes back no time the page already counted:
 * that time is held, and the segment runs on from now. Gives the same object
 * when the clock did not go back since the sighting.
 */
function keptAcrossSetBack(sw: StopwatchTimes, now: number, seen: Sighting | null): StopwatchTimes {
  const sightedAt = seenAt(sw, seen);
  if (sightedAt === null || now >= sightedAt) return sw;
  return { ...sw, startedAt: now, accumulatedMs: sw.accumulatedMs + Math.max(0, sightedAt - sw.startedAt!) };
}

/**
 * A wall clock that ran ahead and was then set back (a dual-boot time
 * offset, say) leaves a restored segment that starts later than now, or a
 * day after today. Time that has not passed is no time worked: the segment
 * starts now and the day is today, while the project, the description and
 * the time held before stay. Gives the same object when nothing changes.
 */
export function heldToNow(sw: StopwatchTimes, now: number): StopwatchTimes {
  const today = dayOf(now);
  const startedAt = sw.startedAt !== null && sw.startedAt > now ? now : sw.startedAt;
  const dayIso = sw.dayIso > today ? today : sw.dayIso;
  return startedAt === sw.startedAt && dayIso === sw.dayIso ? sw : { ...sw, startedAt, dayIso };
}

/**
 * The stopwatch as the clock now has it: kept across a clock set back since
 * the page's last sighting, held to now, then cut at the end of its day.
 * Without a sighting (a restore) only the record is known.
 */
export function settled(sw: StopwatchTimes, now: number, seen: Sighting | null = null): StopwatchTimes {
  return cutAtMidnight(heldToNow(keptAcrossSetBack(sw, now, seen), now), now, seen);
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
