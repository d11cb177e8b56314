// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { dayOf, todayIso } from '../time';
import { RUNNING_KEY, belongsToOtherUser, loadRunning, parseRunningRecord, removeRunning, saveRunning, type RunningRecord } from './runningRecord';

const started = new Date('2026-03-02T23:10:00').getTime();
const full: RunningRecord = { projectId: 'p1', startedAt: started, accumulatedMs: 1500, description: 'Review', dayIso: '2026-03-02', userId: 'u1' };

describe('parseRunningRecord', () => {
  it.each([
    ['nothing stored', null],
    ['text that does not parse', '{"projectId":'],
    ['null', 'null'],
    ['a number', '7'],
    ['an array', '[]'],
    ['projectId null', '{"projectId":null,"startedAt":1}'],
    ['projectId a number', '{"projectId":5}'],
    ['no projectId', '{"startedAt":1}'],
  ])('%s gives no record', (_name, text) => {
    expect(parseRunningRecord(text)).toBeNull();
  });

  it('reads a complete record unchanged', () => {
    expect(parseRunningRecord(JSON.stringify(full))).toEqual(full);
  });

  it('books a record without dayIso on the local day of its startedAt', () => {
    const { dayIso: _dayIso, ...withoutDay } = full;
    expect(parseRunningRecord(JSON.stringify(withoutDay))?.dayIso).toBe(dayOf(started));
  });

  it.each([
    ['only an empty projectId', { projectId: '' }],
    ['values of the wrong type', { projectId: '', startedAt: '123', accumulatedMs: '5', description: 3, dayIso: 7, userId: 9 }],
    ['an infinite startedAt', { projectId: '' }, '{"projectId":"","startedAt":1e999,"accumulatedMs":-1e999}'],
  ])('%s falls back to the defaults and today', (_name, value, text = JSON.stringify(value)) => {
    expect(parseRunningRecord(text)).toEqual({ projectId: '', startedAt: null, accumulatedMs: 0, description: '', dayIso: todayIso(), userId: null });
  });
});

describe('belongsToOtherUser', () => {
  it.each([
    ['u1', 'u2', true],
    ['u1', 'u1', false],
    [null, 'u2', false],
    ['', 'u2', false],
    ['u1', null, false],
    ['u1', '', false],
  ])('record of %j, stored user %j: %s', (recordUser, storedUser, other) => {
    expect(belongsToOtherUser({ ...full, userId: recordUser }, storedUser)).toBe(other);
  });
});

describe('storage', () => {
  beforeEach(() => localStorage.clear());

  it('writes the keys in a fixed order and reads them back', () => {
    saveRunning({ userId: 'u1', dayIso: '2026-03-02', description: 'Review', accumulatedMs: 1500, startedAt: started, projectId: 'p1' });
    expect(Object.keys(JSON.parse(localStorage.getItem(RUNNING_KEY)!))).toEqual(['projectId', 'startedAt', 'accumulatedMs', 'description', 'dayIso', 'userId']);
    expect(loadRunning()).toEqual(full);
    removeRunning();
    expect(loadRunning()).toBeNull();
  });
});
