import { describe, expect, it } from 'vitest';
import { formatClock } from '../time';
import { cutAtMidnight, elapsedMs, elapsedSeconds, heldToNow, isStale, resumed, settled, started, type StopwatchTimes } from './stopwatchRules';

/** A local time stamp; the rules work in the machine's zone, whatever it is. */
const at = (day: string, time: string) => new Date(`${day}T${time}`).getTime();

const MON = '2026-03-02';
const TUE = '2026-03-03';

describe('cutAtMidnight', () => {
  it('stops a stopwatch started at 23:58:30 at the end of its day, at 00:01:29', () => {
    const sw: StopwatchTimes = { startedAt: at(MON, '23:58:30'), accumulatedMs: 0, dayIso: MON };
    const cut = cutAtMidnight(sw, at(TUE, '00:00:00.400'));
    expect(cut).toEqual({ startedAt: null, accumulatedMs: 89_999, dayIso: MON });
    expect(formatClock(elapsedSeconds(cut, at(TUE, '00:00:01')))).toBe('00:01:29');
    expect(isStale(cut, at(TUE, '00:00:01'))).toBe(true);
  });

  it.each([
    ['running on its own day', { startedAt: at(MON, '10:00'), accumulatedMs: 0, dayIso: MON }],
    ['paused from an earlier day', { startedAt: null, accumulatedMs: 5000, dayIso: MON }],
    ['idle', { startedAt: null, accumulatedMs: 0, dayIso: MON }],
  ])('leaves a stopwatch %s unchanged', (_name, sw) => {
    expect(cutAtMidnight(sw, at(MON, '23:00'))).toBe(sw);
    if (sw.startedAt === null) expect(cutAtMidnight(sw, at(TUE, '09:00'))).toBe(sw);
  });

  it('adds the last segment to time accumulated earlier that day', () => {
    const sw = { startedAt: at(MON, '23:59:00'), accumulatedMs: 1000, dayIso: MON };
    expect(cutAtMidnight(sw, at(TUE, '08:00')).accumulatedMs).toBe(1000 + 59_999);
  });

  it('restored a day later, counts only up to the end of its own day', () => {
    const sw = { startedAt: at(MON, '22:00'), accumulatedMs: 0, dayIso: MON };
    expect(cutAtMidnight(sw, at('2026-03-04', '12:00')).accumulatedMs).toBe(2 * 3600_000 - 1);
  });

  it('counts nothing of a segment resumed after the end of its day (a clock set forward), settled at once', () => {
    const sw = { startedAt: at(TUE, '01:00'), accumulatedMs: 2000, dayIso: MON };
    expect(cutAtMidnight(sw, at(TUE, '01:00'))).toEqual({ startedAt: null, accumulatedMs: 2000, dayIso: MON });
  });
});

// A time zone that moved east makes the stopwatch's day end earlier here
// than where it started, even before its segment began.
describe('cutAtMidnight after the time zone moved east', () => {
  const HOUR = 3600_000;
  it.each([
    {
      name: 'a segment begun after the end of its day here, restored: up to now',
      sw: { startedAt: at(TUE, '00:30'), accumulatedMs: 1000, dayIso: MON },
      now: at(TUE, '02:00'),
      seen: null,
      counted: 1.5 * HOUR,
    },
    {
      name: 'the same restored days later: up to the end of the day it began on here',
      sw: { startedAt: at(TUE, '00:30'), accumulatedMs: 1000, dayIso: MON },
      now: at('2026-03-05', '09:00'),
      seen: null,
      counted: 23.5 * HOUR - 1,
    },
    {
      name: 'the same while the page ran: up to its last sighting',
      sw: { startedAt: at(TUE, '00:30'), accumulatedMs: 1000, dayIso: MON },
      now: at(TUE, '09:00'),
      seen: { startedAt: at(TUE, '00:30'), at: at(TUE, '02:00') },
      counted: 1.5 * HOUR,
    },
    {
      name: 'a segment seen on its day after the end of that day here: up to the sighting',
      sw: { startedAt: at(MON, '22:00'), accumulatedMs: 1000, dayIso: MON },
      now: at(TUE, '00:31'),
      seen: { startedAt: at(MON, '22:00'), at: at(TUE, '00:30') },
      counted: 2.5 * HOUR,
    },
    {
      name: 'a sighting of another segment: up to the end of its day',
      sw: { startedAt: at(MON, '22:00'), accumulatedMs: 1000, dayIso: MON },
      now: at(TUE, '00:31'),
      seen: { startedAt: at(MON, '21:00'), at: at(TUE, '00:30') },
      counted: 2 * HOUR - 1,
    },
  ])('$name', ({ sw, now, seen, counted }) => {
    expect(cutAtMidnight(sw, now, seen)).toEqual({ startedAt: null, accumulatedMs: 1000 + counted, dayIso: MON });
  });
});

describe('a clock set back behind the stopwatch', () => {
  const now = at(MON, '10:00');
  it.each([
    ['a start later today', { startedAt: at(MON, '15:00'), accumulatedMs: 600, dayIso: MON }, { startedAt: now, accumulatedMs: 600, dayIso: MON }],
    ['a start on a day to come', { startedAt: at(TUE, '09:00'), accumulatedMs: 0, dayIso: TUE }, { startedAt: now, accumulatedMs: 0, dayIso: MON }],
    ['paused on a day to come', { startedAt: null, accumulatedMs: 600, dayIso: TUE }, { startedAt: null, accumulatedMs: 600, dayIso: MON }],
  ])('%s: runs from now, on today, with the time held before', (_name, sw, held) => {
    expect(heldToNow(sw, now)).toEqual(held);
    expect(settled(sw, now)).toEqual(held);
    expect(isStale(sw, now)).toBe(false);
  });

  describe('while the page watches it', () => {
    const sw = { startedAt: at(MON, '10:00'), accumulatedMs: 600, dayIso: MON };
    const seen = { startedAt: at(MON, '10:00'), at: at(MON, '12:00') };
    it.each([
      ['behind the start', at(MON, '09:00')],
      ['between the start and the last sighting', at(MON, '11:00')],
    ])('set back %s: keeps the time counted up to the sighting and runs on from now', (_name, now) => {
      expect(settled(sw, now, seen)).toEqual({ startedAt: now, accumulatedMs: 2 * 3600_000 + 600, dayIso: MON });
    });

    it('takes a sighting of another segment for none', () => {
      const setBack = at(MON, '09:00');
      expect(settled(sw, setBack, { ...seen, startedAt: at(MON, '08:00') })).toEqual(heldToNow(sw, setBack));
    });
  });

  it.each([
    ['running since earlier today', { startedAt: at(MON, '09:00'), accumulatedMs: 0, dayIso: MON }],
    ['paused from an earlier day', { startedAt: null, accumulatedMs: 600, dayIso: '2026-03-01' }],
  ])('leaves a stopwatch %s unchanged', (_name, sw) => {
    expect(heldToNow(sw, now)).toBe(sw);
  });
});

describe('derived values', () => {
  it.each([
    ['running, today', { startedAt: at(MON, '09:00'), accumulatedMs: 0, dayIso: MON }, at(MON, '10:00'), false],
    ['paused, an earlier day', { startedAt: null, accumulatedMs: 1, dayIso: MON }, at(TUE, '00:00'), true],
    ['idle, an earlier day', { startedAt: null, accumulatedMs: 0, dayIso: MON }, at(TUE, '09:00'), false],
    ['running, an earlier day (before the cut)', { startedAt: at(MON, '23:00'), accumulatedMs: 0, dayIso: MON }, at(TUE, '00:00'), true],
  ])('isStale: %s', (_name, sw, now, stale) => {
    expect(isStale(sw, now)).toBe(stale);
  });

  it.each([
    ['paused', { startedAt: null, accumulatedMs: 4500, dayIso: MON }, at(MON, '10:00'), 4500],
    ['running after a pause', { startedAt: at(MON, '10:00'), accumulatedMs: 4500, dayIso: MON }, at(MON, '10:00:02.250'), 6750],
    ['with the clock set back', { startedAt: at(MON, '10:00'), accumulatedMs: 4500, dayIso: MON }, at(MON, '09:00'), 4500],
  ])('elapsedMs: %s', (_name, sw, now, ms) => {
    expect(elapsedMs(sw, now)).toBe(ms);
  });

  it('resume keeps the day; a start from idle takes today', () => {
    const paused = { startedAt: null, accumulatedMs: 3000, dayIso: MON };
    expect(resumed(paused, at(TUE, '09:00'))).toEqual({ startedAt: at(TUE, '09:00'), accumulatedMs: 3000, dayIso: MON });
    expect(resumed({ ...paused, accumulatedMs: 0 }, at(TUE, '09:00'))).toBeNull();
    expect(resumed({ ...paused, startedAt: at(TUE, '08:00') }, at(TUE, '09:00'))).toBeNull();
    expect(started(at(TUE, '09:00'))).toEqual({ startedAt: at(TUE, '09:00'), accumulatedMs: 0, dayIso: TUE });
  });
});
