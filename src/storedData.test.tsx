// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { QUEUE_KEY } from './queue/queueStore';
import { loadRunning, RUNNING_KEY } from './stopwatch/runningRecord';
import { clockText, installTestHost, removeTestHost, renderApp, signOut, TEST_PROJECTS, waitForMainScreen, type TestHost } from './testing/testHost';

const MON = '2026-03-02';
const at = (time: string) => new Date(`${MON}T${time}`).getTime();

const entry = (clientId: string, changes: Record<string, unknown> = {}) => ({
  company_id: 'c-1',
  project_id: TEST_PROJECTS[0].id,
  date: MON,
  hours: 1,
  description: null,
  billable: true,
  client_uuid: clientId,
  ...changes,
});
const queued = (clientId: string, changes: Record<string, unknown> = {}) => ({ clientId, input: entry(clientId), queuedAt: 1, ...changes });
const failed = { failedAt: 2, error: 'validatiefout: {"message":"Project gesloten"}' };
const withoutKey = (key: string) => {
  const rest: Record<string, unknown> = entry('a');
  delete rest[key];
  return rest;
};

/** A queue of one pending item whose input has these changes. */
const queuedWith = (changes: Record<string, unknown>) => JSON.stringify([queued('a', { input: entry('a', changes) })]);

const running = (changes: Record<string, unknown>) =>
  JSON.stringify({ projectId: TEST_PROJECTS[1].id, startedAt: at('09:55:00'), accumulatedMs: 0, description: '', dayIso: MON, userId: null, ...changes });

interface Case {
  name: string;
  key: string;
  value: string;
  /** The time the stopwatch must still hold; without it the stopwatch is idle and starts. */
  holds?: string;
  /** Failed rows shown; none when left out. */
  failedRows?: number;
  /** Queue items sent at sign-in; none when left out. */
  sent?: number;
  /** The recent projects the tray is offered; none when left out. */
  recents?: Array<{ id: string; name: string }>;
}

const [timer, tools] = TEST_PROJECTS.map(({ id, name }) => ({ id, name }));
const storedRecents = (list: unknown[]) => JSON.stringify(list);

const cases: Case[] = [
  { name: 'queue: text that does not parse', key: QUEUE_KEY, value: '[{' },
  { name: 'queue: an object', key: QUEUE_KEY, value: '{"clientId":"a"}' },
  { name: 'queue: elements that are not objects', key: QUEUE_KEY, value: '[1,null,"a",[]]' },
  { name: 'queue: a pending item without input', key: QUEUE_KEY, value: JSON.stringify([{ clientId: 'a', queuedAt: 1 }]) },
  { name: 'queue: a failed item without input', key: QUEUE_KEY, value: JSON.stringify([{ clientId: 'a', queuedAt: 1, ...failed }]) },
  { name: 'queue: an input that is not an object', key: QUEUE_KEY, value: JSON.stringify([queued('a', { input: 'a', ...failed })]) },
  { name: 'queue: a pending input without project_id', key: QUEUE_KEY, value: JSON.stringify([queued('a', { input: withoutKey('project_id') })]) },
  { name: 'queue: a failed input without project_id', key: QUEUE_KEY, value: JSON.stringify([queued('a', { input: withoutKey('project_id'), ...failed })]) },
  { name: 'queue: a failed input whose hours are text', key: QUEUE_KEY, value: JSON.stringify([queued('a', { input: entry('a', { hours: 'x' }), ...failed })]) },
  { name: 'queue: a failed input without date', key: QUEUE_KEY, value: JSON.stringify([queued('a', { input: withoutKey('date'), ...failed })]) },
  { name: 'queue: a pending item without clientId', key: QUEUE_KEY, value: JSON.stringify([{ input: entry('a'), queuedAt: 1 }]) },
  { name: 'queue: a failed item whose error is not text', key: QUEUE_KEY, value: JSON.stringify([queued('a', { failedAt: 2, error: { message: 'x' } })]), failedRows: 1 },
  {
    name: 'queue: a usable item among unusable ones',
    key: QUEUE_KEY,
    value: JSON.stringify([{ clientId: 'x' }, queued('a'), queued('b', { input: withoutKey('project_id') })]),
    sent: 1,
  },
  { name: 'queue: hours below zero', key: QUEUE_KEY, value: queuedWith({ hours: -8 }) },
  { name: 'queue: hours of zero', key: QUEUE_KEY, value: queuedWith({ hours: 0 }) },
  { name: 'queue: hours under the least an entry books', key: QUEUE_KEY, value: queuedWith({ hours: 0.009 }) },
  { name: 'queue: hours beyond a day', key: QUEUE_KEY, value: queuedWith({ hours: 24.01 }) },
  { name: 'queue: hours beyond any day', key: QUEUE_KEY, value: queuedWith({ hours: 1e300 }) },
  { name: 'queue: a date that is no real day', key: QUEUE_KEY, value: queuedWith({ date: '2026-02-30' }) },
  { name: 'queue: a date that is a word', key: QUEUE_KEY, value: queuedWith({ date: 'gisteren' }) },
  { name: 'queue: a date of another form', key: QUEUE_KEY, value: queuedWith({ date: '2-3-2026' }) },
  { name: 'queue: an empty company_id', key: QUEUE_KEY, value: queuedWith({ company_id: '' }) },
  { name: 'queue: an empty project_id', key: QUEUE_KEY, value: queuedWith({ project_id: '' }) },
  {
    name: 'queue: a failed input whose hours are below zero',
    key: QUEUE_KEY,
    value: JSON.stringify([queued('a', { input: entry('a', { hours: -8 }), ...failed })]),
  },
  {
    name: 'queue: the least and the most hours an entry books',
    key: QUEUE_KEY,
    value: JSON.stringify([queued('a', { input: entry('a', { hours: 0.01 }) }), queued('b', { input: entry('b', { hours: 24 }) })]),
    sent: 2,
  },
  { name: 'queue: two copies of one entry', key: QUEUE_KEY, value: JSON.stringify([queued('a'), queued('a')]), sent: 1 },
  {
    name: 'queue: two entries sharing a clientId',
    key: QUEUE_KEY,
    value: JSON.stringify([queued('a'), queued('a', { input: entry('a', { hours: 2 }) })]),
    sent: 2,
  },
  { name: 'running: text that does not parse', key: RUNNING_KEY, value: '{"projectId":' },
  { name: 'running: not an object', key: RUNNING_KEY, value: '[]' },
  { name: 'running: a projectId that is not text', key: RUNNING_KEY, value: running({ projectId: 5 }) },
  { name: 'running: a dayIso that is not a date', key: RUNNING_KEY, value: running({ dayIso: 'gisteren' }), holds: '00:05:00' },
  { name: 'running: a dayIso that is no real day', key: RUNNING_KEY, value: running({ dayIso: '2026-02-30' }), holds: '00:05:00' },
  { name: 'running: a dayIso of another form', key: RUNNING_KEY, value: running({ dayIso: '2026-3-2' }), holds: '00:05:00' },
  { name: 'running: a dayIso that is not text', key: RUNNING_KEY, value: running({ dayIso: 20260302 }), holds: '00:05:00' },
  { name: 'running: a negative startedAt', key: RUNNING_KEY, value: running({ startedAt: -60_000, accumulatedMs: 300_000 }), holds: '00:05:00' },
  { name: 'running: a startedAt no date can hold', key: RUNNING_KEY, value: running({ startedAt: 9e15, accumulatedMs: 300_000, dayIso: null }), holds: '00:05:00' },
  { name: 'running: a startedAt that is text', key: RUNNING_KEY, value: running({ startedAt: '09:55', accumulatedMs: 300_000 }), holds: '00:05:00' },
  {
    name: 'running: a start on a day to come',
    key: RUNNING_KEY,
    value: running({ startedAt: new Date('2026-03-03T09:00:00').getTime(), accumulatedMs: 300_000, dayIso: '2026-03-03' }),
    holds: '00:05:00',
  },
  { name: 'running: a negative accumulatedMs', key: RUNNING_KEY, value: running({ accumulatedMs: -300_000 }), holds: '00:05:00' },
  { name: 'running: an accumulatedMs beyond any number', key: RUNNING_KEY, value: running({}).replace('"accumulatedMs":0', '"accumulatedMs":1e999'), holds: '00:05:00' },
  { name: 'running: description and userId that are not text', key: RUNNING_KEY, value: running({ description: 7, userId: 7 }), holds: '00:05:00' },
  { name: 'recents: text that does not parse', key: 'zuna-timer.recents', value: '[' },
  { name: 'recents: an object', key: 'zuna-timer.recents', value: '{"id":"p-timer"}' },
  { name: 'recents: elements of every shape', key: 'zuna-timer.recents', value: '[null,5,"p-timer",{"id":5},{"name":"x"},[]]' },
  { name: 'recents: a null after a project', key: 'zuna-timer.recents', value: storedRecents([timer, null]), recents: [timer] },
  { name: 'recents: a name that is not text', key: 'zuna-timer.recents', value: storedRecents([{ id: tools.id, name: null }, timer]), recents: [timer] },
  { name: 'recents: an empty id', key: 'zuna-timer.recents', value: storedRecents([{ id: '', name: 'Nameless' }, timer]), recents: [timer] },
  { name: 'recents: half of a UTF-16 pair', key: 'zuna-timer.recents', value: storedRecents([{ id: tools.id, name: 'Interne \ud800' }, timer]), recents: [timer] },
  { name: 'recents: keys the menu does not read', key: 'zuna-timer.recents', value: storedRecents([{ ...tools, color: '#16A34A' }]), recents: [tools] },
  { name: 'recents: one project twice', key: 'zuna-timer.recents', value: storedRecents([timer, tools, timer]), recents: [timer, tools] },
  { name: 'user id: not an id', key: 'zuna-timer.user-id', value: '{"id":1}' },
  { name: 'user id: blanks', key: 'zuna-timer.user-id', value: '   ' },
  { name: 'language: another language', key: 'zuna-timer.lang', value: 'de' },
  { name: 'language: JSON text', key: 'zuna-timer.lang', value: '"nl"' },
];

let host: TestHost;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'], now: at('10:00:00') });
  host = installTestHost();
});

afterEach(() => {
  removeTestHost();
  vi.useRealTimers();
  localStorage.clear();
});

const pageText = () => document.body.textContent ?? '';

describe('stored data of any shape', () => {
  it.each(cases)('$name: the popover stays usable and keeps the time', async ({ key, value, holds, failedRows = 0, sent = 0, recents = [] }) => {
    localStorage.setItem(key, value);
    await renderApp();
    await waitForMainScreen();
    // The sign-in's queue flush ends with a second load of today's entries.
    await waitFor(() => expect(host.sent('zuna_list_entries_for_date').length).toBeGreaterThanOrEqual(2));

    expect(pageText()).not.toMatch(/NaN|undefined|Infinity/);
    await waitFor(() => expect(host.sent('update_tray').at(-1)!.projects).toEqual(recents));
    expect(document.querySelectorAll('.failed-row')).toHaveLength(failedRows);
    expect(host.posts).toHaveLength(sent);
    expect(screen.queryByText(/waiting to sync/)).toBeNull();
    if (key === QUEUE_KEY && sent === 0) expect(localStorage.getItem(QUEUE_KEY)).toBe(value);

    if (holds) {
      expect(clockText()).toBe(holds);
      expect(loadRunning()).toMatchObject({ dayIso: MON });
    } else {
      expect(clockText()).toBe('00:00:00');
      fireEvent.click(screen.getByRole('button', { name: /Start$/ }));
      await waitFor(() => expect(document.querySelector('.timer.running')).not.toBeNull());
      expect(loadRunning()).toMatchObject({ startedAt: at('10:00:00'), dayIso: MON });
    }

    await signOut();
    expect(pageText()).not.toMatch(/NaN|undefined|Infinity/);
  });
});
