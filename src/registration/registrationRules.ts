import { elapsedMs, settled, type Sighting, type StopwatchTimes } from '../stopwatch/stopwatchRules';
import { formatHhMm, MAX_HOURS, roundQuarter, secondsToHours } from '../time';

export type StopPlan =
  | { kind: 'noProject' }
  | { kind: 'tooShort' }
  | { kind: 'tooManyHours'; hours: number }
  | { kind: 'send'; hours: number; times?: { start: string; end: string } };

/**
 * Stop-and-register pauses first, so that every outcome leaves the stopwatch
 * at least paused with its total, and then decides what, if anything, is sent.
 */
export function planStop(
  sw: StopwatchTimes,
  now: number,
  hasProject: boolean,
  seen: Sighting | null = null,
): { paused: StopwatchTimes; plan: StopPlan } {
  // A stop in the moment between midnight and the next tick must not count
  // time of the new day onto the old one, nor one after a clock set back
  // book time that has not passed, or on a day still to come, nor drop the
  // time counted before the clock went back.
  const cut = settled(sw, now, seen);
  const paused: StopwatchTimes = { startedAt: null, accumulatedMs: elapsedMs(cut, now), dayIso: cut.dayIso };
  return { paused, plan: decide(paused.accumulatedMs, hasProject, cut === sw ? segmentTimes(sw, now) : undefined) };
}

function decide(totalMs: number, hasProject: boolean, times: { start: string; end: string } | undefined): StopPlan {
  if (!hasProject) return { kind: 'noProject' };
  if (totalMs < 1000) return { kind: 'tooShort' };
  const hours = secondsToHours(Math.floor(totalMs / 1000));
  if (hours > MAX_HOURS) return { kind: 'tooManyHours', hours };
  return times ? { kind: 'send', hours, times } : { kind: 'send', hours };
}

/**
 * Start and end times describe one uninterrupted segment only; a paused and
 * resumed stopwatch, or one whose minute did not change, books hours alone.
 */
function segmentTimes(sw: StopwatchTimes, now: number): { start: string; end: string } | undefined {
  if (sw.startedAt === null || sw.accumulatedMs !== 0) return undefined;
  const start = formatHhMm(sw.startedAt);
  const end = formatHhMm(now);
  return start < end ? { start, end } : undefined;
}

/** Hours as a plain number for the hours field: a point, no trailing zeros (25.5, 0.25, 24). */
export function plainHours(hours: number): string {
  return String(hours);
}

/** The stepper moves to the nearest quarter, never below a quarter or above a day. */
export function stepHoursText(text: string, step: number): string {
  const value = parseFloat(text.replace(',', '.'));
  const base = Number.isNaN(value) ? 0 : value;
  return plainHours(Math.min(MAX_HOURS, Math.max(0.25, roundQuarter(base + step))));
}
