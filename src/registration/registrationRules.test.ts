import { describe, expect, it } from 'vitest';
import { buildEntryInput } from './entryInput';
import { planStop, plainHours, stepHoursText } from './registrationRules';

const at = (day: string, time: string) => new Date(`${day}T${time}`).getTime();
const MON = '2026-03-02';
const TUE = '2026-03-03';

describe('planStop', () => {
  it.each([
    {
      name: 'one segment 09:00:10 to 10:30:40 books 1.52 with 09:00 and 10:30',
      sw: { startedAt: at(MON, '09:00:10'), accumulatedMs: 0, dayIso: MON },
      now: at(MON, '10:30:40'),
      plan: { kind: 'send', hours: 1.52, times: { start: '09:00', end: '10:30' } },
    },
    {
      name: 'start and stop in the same minute book 0.01 without times',
      sw: { startedAt: at(MON, '10:00:05'), accumulatedMs: 0, dayIso: MON },
      now: at(MON, '10:00:50'),
      plan: { kind: 'send', hours: 0.01 },
    },
    {
      name: 'paused and resumed books its total without times',
      sw: { startedAt: at(MON, '10:00:00'), accumulatedMs: 60_000, dayIso: MON },
      now: at(MON, '10:30:00'),
      plan: { kind: 'send', hours: 0.52 },
    },
    {
      name: 'a paused stopwatch books without times',
      sw: { startedAt: null, accumulatedMs: 3_600_000, dayIso: MON },
      now: at(MON, '12:00'),
      plan: { kind: 'send', hours: 1 },
    },
    {
      name: 'under one second sends nothing',
      sw: { startedAt: at(MON, '10:00:00'), accumulatedMs: 0, dayIso: MON },
      now: at(MON, '10:00:00.900'),
      plan: { kind: 'tooShort' },
    },
    {
      name: 'more than 24 hours sends nothing',
      sw: { startedAt: null, accumulatedMs: 25.5 * 3_600_000, dayIso: MON },
      now: at(MON, '23:00'),
      plan: { kind: 'tooManyHours', hours: 25.5 },
    },
    {
      name: 'a stale stopwatch books on its own day without times',
      sw: { startedAt: null, accumulatedMs: 89_999, dayIso: MON },
      now: at(TUE, '09:00'),
      plan: { kind: 'send', hours: 0.02 },
    },
    {
      name: 'a stop after midnight before the next tick counts only up to midnight',
      sw: { startedAt: at(MON, '23:59:00'), accumulatedMs: 0, dayIso: MON },
      now: at(TUE, '00:00:00.500'),
      plan: { kind: 'send', hours: 0.01 },
    },
    {
      name: 'a segment that starts later than now (a clock set back) books only the time held before it',
      sw: { startedAt: at(MON, '15:00'), accumulatedMs: 600_000, dayIso: MON },
      now: at(MON, '10:00'),
      plan: { kind: 'send', hours: 0.17 },
    },
    {
      name: 'a stopwatch started on a day still to come has held no time',
      sw: { startedAt: at(TUE, '09:00'), accumulatedMs: 0, dayIso: TUE },
      now: at(MON, '18:00'),
      plan: { kind: 'tooShort' },
    },
    {
      name: 'a paused stopwatch of a day still to come books on today',
      sw: { startedAt: null, accumulatedMs: 3_600_000, dayIso: TUE },
      now: at(MON, '12:00'),
      plan: { kind: 'send', hours: 1 },
    },
  ])('$name', ({ sw, now, plan }) => {
    const result = planStop(sw, now, true);
    expect(result.plan).toEqual(plan);
    expect(result.paused.startedAt).toBeNull();
    expect(result.paused.dayIso).toBe(MON);
  });

  it('pauses with the total before refusing for a missing project', () => {
    const sw = { startedAt: at(MON, '10:00:00'), accumulatedMs: 500, dayIso: MON };
    expect(planStop(sw, at(MON, '10:00:00.200'), false)).toEqual({
      paused: { startedAt: null, accumulatedMs: 700, dayIso: MON },
      plan: { kind: 'noProject' },
    });
  });

  it('keeps the midnight-cut total as the paused time', () => {
    const sw = { startedAt: at(MON, '23:58:30'), accumulatedMs: 0, dayIso: MON };
    expect(planStop(sw, at(TUE, '00:00:00.500'), true).paused.accumulatedMs).toBe(89_999);
  });
});

describe('the hours field', () => {
  it.each([
    ['', 0.25, '0.25'],
    ['', -0.25, '0.25'],
    ['1.1', 0.25, '1.25'],
    ['1,5', -0.25, '1.25'],
    ['0', -0.25, '0.25'],
    ['abc', 0.25, '0.25'],
    ['23.9', 0.25, '24'],
    ['24', 0.25, '24'],
    ['2h', 0.25, '2.25'],
  ])('stepping %j by %d gives %s', (text, step, expected) => {
    expect(stepHoursText(text, step)).toBe(expected);
  });

  it.each([
    [25.5, '25.5'],
    [24, '24'],
    [0.07, '0.07'],
  ])('plainHours(%d) is %s', (hours, text) => {
    expect(plainHours(hours)).toBe(text);
  });
});

describe('buildEntryInput', () => {
  const project = { id: 'p1', company_id: 'c1' };

  it('sends times only when given, keys in their order', () => {
    const withTimes = buildEntryInput({ project, date: MON, hours: 1.52, times: { start: '09:00', end: '10:30' }, description: 'x' }, 'uuid');
    expect(Object.keys(withTimes)).toEqual(['company_id', 'project_id', 'date', 'hours', 'start_time', 'end_time', 'description', 'billable', 'client_uuid']);
    const without = buildEntryInput({ project, date: MON, hours: 1, description: null }, 'uuid');
    expect(without).toEqual({ company_id: 'c1', project_id: 'p1', date: MON, hours: 1, description: null, billable: true, client_uuid: 'uuid' });
    expect(Object.keys(without)).not.toContain('start_time');
  });

  it('gives every submission a fresh version-4 UUID', () => {
    const a = buildEntryInput({ project, date: MON, hours: 1, description: null });
    const b = buildEntryInput({ project, date: MON, hours: 1, description: null });
    expect(a.client_uuid).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(a.client_uuid).not.toBe(b.client_uuid);
  });
});
