import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { dayOf, isDay, endOfDay, formatHhMm, staleDayLabel, todayIso } from './days';

// Node applies a change of process.env.TZ to Date at once, so each block runs
// in the zone it names and puts the former zone back afterwards.
function inTimeZone(zone: string): void {
  let saved: string | undefined;
  beforeAll(() => {
    saved = process.env.TZ;
    process.env.TZ = zone;
  });
  afterAll(() => {
    if (saved === undefined) delete process.env.TZ;
    else process.env.TZ = saved;
  });
}

const HOUR = 3600_000;

describe('in Europe/Amsterdam', () => {
  inTimeZone('Europe/Amsterdam');

  it('is really in that zone', () => {
    // Winter is UTC+1 and summer UTC+2 there.
    expect(new Date(Date.UTC(2026, 0, 15)).getTimezoneOffset()).toBe(-60);
    expect(new Date(Date.UTC(2026, 6, 15)).getTimezoneOffset()).toBe(-120);
  });

  it.each([
    // day, its last millisecond in UTC, length of the day in hours
    ['2026-01-15', '2026-01-15T22:59:59.999Z', 24],
    ['2026-03-29', '2026-03-29T21:59:59.999Z', 23],
    ['2026-07-15', '2026-07-15T21:59:59.999Z', 24],
    ['2026-10-25', '2026-10-25T22:59:59.999Z', 25],
    ['2026-12-31', '2026-12-31T22:59:59.999Z', 24],
  ])('endOfDay %s ends one ms before the next local midnight', (day, utc, hoursLong) => {
    const end = endOfDay(day);
    expect(new Date(end).toISOString()).toBe(utc);
    const [y, m, d] = day.split('-').map(Number);
    expect(end + 1).toBe(new Date(y, m - 1, d + 1).getTime());
    expect(end + 1 - new Date(y, m - 1, d).getTime()).toBe(hoursLong * HOUR);
  });

  it.each([
    ['2026-03-29T01:30:00Z', '03:30'],
    ['2026-10-25T00:30:00Z', '02:30'],
    ['2026-10-25T01:30:00Z', '02:30'],
    ['2026-05-04T07:05:59.999Z', '09:05'],
    ['2026-01-01T23:00:00Z', '00:00'],
  ])('formatHhMm of %s reads %s', (iso, text) => {
    expect(formatHhMm(Date.parse(iso))).toBe(text);
  });

  it.each([
    ['2026-03-29T21:59:59.999Z', '2026-03-29'],
    ['2026-03-29T22:00:00Z', '2026-03-30'],
    ['2026-10-25T22:59:59.999Z', '2026-10-25'],
    ['2026-10-25T23:00:00Z', '2026-10-26'],
  ])('dayOf %s is %s', (iso, day) => {
    expect(dayOf(Date.parse(iso))).toBe(day);
  });

  it.each([
    ['2026-03-29', 'nl', 'zondag 29 maart'],
    ['2026-03-29', 'en', 'Sunday 29 March'],
    ['2026-10-25', 'nl', 'zondag 25 oktober'],
  ])('staleDayLabel %s in %s reads %s', (day, lang, text) => {
    expect(staleDayLabel(day, lang)).toBe(text);
  });
});

describe('today and dayOf', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  // Zones far from UTC on both sides: just after local midnight the UTC date
  // is still the day before (east) or the UTC time is near noon (west).
  describe.each([
    ['Pacific/Kiritimati', '2026-06-30T10:00:30Z', '2026-07-01'],
    ['Pacific/Pago_Pago', '2026-07-01T11:00:30Z', '2026-07-01'],
    ['Asia/Kolkata', '2026-06-30T18:30:30Z', '2026-07-01'],
  ])('in %s', (zone, nowIso, today) => {
    inTimeZone(zone);

    it(`just after local midnight is ${today}`, () => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date(nowIso));
      expect(todayIso()).toBe(today);
      expect(formatHhMm(Date.now())).toBe('00:00');
    });
  });

  it.each([null, undefined, 'x', '1700000000000', NaN, Infinity, {}])(
    'dayOf %j is today',
    (value) => {
      vi.useFakeTimers({ toFake: ['Date'] });
      vi.setSystemTime(new Date(2026, 1, 3, 12));
      expect(dayOf(value)).toBe('2026-02-03');
    },
  );

  it('writes month and day with two digits', () => {
    expect(dayOf(new Date(2026, 0, 5, 8).getTime())).toBe('2026-01-05');
  });
});

describe('isDay', () => {
  it.each([
    ['2026-03-29', true],
    ['2028-02-29', true],
    ['2026-02-29', false],
    ['2026-02-30', false],
    ['2026-13-01', false],
    ['2026-3-2', false],
    ['2026-03-02T10:00', false],
    [' 2026-03-02', false],
    ['gisteren', false],
    ['', false],
    [20260302, false],
    [null, false],
  ])('%j: %s', (value, expected) => {
    expect(isDay(value)).toBe(expected);
  });
});
