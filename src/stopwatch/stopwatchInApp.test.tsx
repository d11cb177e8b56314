// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clockText,
  installTestHost,
  removeTestHost,
  renderApp,
  signIn,
  signOut,
  TEST_PROJECTS,
  TEST_USER_ID,
  waitForMainScreen,
  type TestHost,
} from '../testing/testHost';
import { loadRunning, RUNNING_KEY } from './runningRecord';

const MON = '2026-03-02';
const at = (day: string, time: string) => new Date(`${day}T${time}`).getTime();
const startButton = () => screen.getByRole('button', { name: /Start$/ });
const description = () => document.querySelector<HTMLInputElement>('#description')!;
const errorLine = () => document.querySelector('.body > .error')?.textContent;

let host: TestHost;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'], now: at(MON, '10:00:00') });
  host = installTestHost();
});

afterEach(() => {
  removeTestHost();
  vi.useRealTimers();
  localStorage.clear();
});

describe('the stopwatch in the popover', () => {
  it('keeps the project and the description when it is reset', async () => {
    await renderApp();
    await waitForMainScreen();
    fireEvent.click(screen.getByRole('button', { name: /Zuna Timer/ }));
    fireEvent.click(screen.getByRole('option', { name: /Interne tooling/ }));
    fireEvent.change(description(), { target: { value: 'Standup' } });
    fireEvent.click(startButton());
    vi.setSystemTime(at(MON, '10:05:00'));
    await waitFor(() => expect(clockText()).toBe('00:05:00'));

    fireEvent.click(screen.getByRole('button', { name: 'Reset' }));
    await waitFor(() => expect(clockText()).toBe('00:00:00'));
    expect(document.querySelector('.timer.running')).toBeNull();
    expect(document.querySelector('.popbtn-name')!.textContent).toBe('Interne tooling');
    expect(description().value).toBe('Standup');
    expect(localStorage.getItem(RUNNING_KEY)).toBeNull();
  });

  it('is idle on today after the stale box’s discard', async () => {
    localStorage.setItem('zuna-timer.user-id', TEST_USER_ID);
    localStorage.setItem(
      RUNNING_KEY,
      JSON.stringify({ projectId: TEST_PROJECTS[0].id, startedAt: at('2026-03-01', '23:00:00'), accumulatedMs: 0, description: '', dayIso: '2026-03-01', userId: TEST_USER_ID }),
    );
    await renderApp();
    await waitFor(() => expect(document.querySelector('.stale')).not.toBeNull());
    expect(clockText()).toBe('00:59:59');

    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    await waitFor(() => expect(document.querySelector('.stale')).toBeNull());
    expect(clockText()).toBe('00:00:00');
    expect(localStorage.getItem(RUNNING_KEY)).toBeNull();
    expect(host.posts).toEqual([]);
    fireEvent.click(startButton());
    await waitFor(() => expect(loadRunning()).toMatchObject({ startedAt: at(MON, '10:00:00'), dayIso: MON }));
  });

  it.each([
    {
      name: 'an empty project list',
      arrange: async (h: TestHost) => {
        h.handlers.zuna_list_projects = () => [];
        await renderApp();
        await waitFor(() => expect(host.sent('zuna_list_projects')).toHaveLength(1));
      },
      picker: 'No projects',
    },
    {
      name: 'a selection the new list lacks',
      arrange: async (h: TestHost) => {
        await renderApp();
        await waitForMainScreen();
        await signOut();
        h.handlers.zuna_list_projects = () => TEST_PROJECTS.slice(1);
        signIn();
        await waitFor(() => expect(document.querySelector('.popbtn-name')?.textContent).toBe('Choose project'));
      },
      picker: 'Choose project',
    },
  ])('asks for a project on Start with $name, and starts nothing', async ({ arrange, picker }) => {
    await arrange(host);
    fireEvent.click(startButton());
    await waitFor(() => expect(errorLine()).toBe('Choose a project first.'));
    expect(document.querySelector('.popbtn-name')!.textContent).toBe(picker);
    expect(document.querySelector('.timer.running')).toBeNull();
    expect(localStorage.getItem(RUNNING_KEY)).toBeNull();
  });
});

describe('a running record from a clock that ran ahead and was set back', () => {
  const TUE = '2026-03-03';
  const stored = (changes: Record<string, unknown>) =>
    JSON.stringify({ projectId: TEST_PROJECTS[0].id, startedAt: null, accumulatedMs: 0, description: 'Review', dayIso: MON, userId: null, ...changes });

  it.each([
    { name: 'a start later today', record: { startedAt: at(MON, '15:00:00') }, held: '00:00:00', later: '00:05:00', hours: 0.08 },
    {
      name: 'a start later today after time held',
      record: { startedAt: at(MON, '15:00:00'), accumulatedMs: 600_000 },
      held: '00:10:00',
      later: '00:15:00',
      hours: 0.25,
    },
    { name: 'a start on a day to come', record: { startedAt: at(TUE, '09:00:00'), dayIso: TUE }, held: '00:00:00', later: '00:05:00', hours: 0.08 },
    {
      name: 'a start on a day to come, without a day',
      record: { startedAt: at(TUE, '09:00:00'), dayIso: undefined },
      held: '00:00:00',
      later: '00:05:00',
      hours: 0.08,
    },
    { name: 'paused on a day to come', record: { accumulatedMs: 3_600_000, dayIso: TUE }, held: '01:00:00', paused: true, later: '01:05:00', hours: 1.08 },
  ])('$name: counts from now on today and keeps the project and description', async ({ record, held, paused, later, hours }) => {
    localStorage.setItem(RUNNING_KEY, stored(record));
    await renderApp();
    await waitForMainScreen();
    await waitFor(() => expect(clockText()).toBe(held));
    expect(document.querySelector('.stale')).toBeNull();
    expect(loadRunning()).toMatchObject({ dayIso: MON, description: 'Review' });
    if (paused) fireEvent.click(screen.getByRole('button', { name: /Resume$/ }));
    await waitFor(() => expect(document.querySelector('.timer.running')).not.toBeNull());

    vi.setSystemTime(at(MON, '10:05:00'));
    await waitFor(() => expect(clockText()).toBe(later));
    fireEvent.click(screen.getByRole('button', { name: /Stop & log$/ }));
    await waitFor(() => expect(host.posts).toHaveLength(1));
    expect(host.posts[0]).toMatchObject({ project_id: TEST_PROJECTS[0].id, date: MON, hours, description: 'Review' });
  });
});

describe('a clock set back while the stopwatch runs', () => {
  it.each([
    { name: 'counts on from the new now', stopAt: '09:05:00', shown: '02:05:00', hours: 2.08 },
    { name: 'books the time counted on a stop before the next tick', stopAt: null, shown: null, hours: 2 },
  ])('from 12:00 to 09:00 keeps the two hours counted and $name', async ({ stopAt, shown, hours }) => {
    await renderApp();
    await waitForMainScreen();
    fireEvent.click(startButton());
    vi.setSystemTime(at(MON, '12:00:00'));
    await waitFor(() => expect(clockText()).toBe('02:00:00'));

    vi.setSystemTime(at(MON, '09:00:00'));
    if (stopAt) {
      await waitFor(() => expect(loadRunning()).toMatchObject({ startedAt: at(MON, '09:00:00'), accumulatedMs: 2 * 3600_000, dayIso: MON }));
      vi.setSystemTime(at(MON, stopAt));
      await waitFor(() => expect(clockText()).toBe(shown));
    }
    fireEvent.click(screen.getByRole('button', { name: /Stop & log$/ }));
    await waitFor(() => expect(host.posts).toHaveLength(1));
    expect(host.posts[0]).toMatchObject({ project_id: TEST_PROJECTS[0].id, date: MON, hours });
  });
});

describe('a change of time zone', () => {
  // 18:00 on Monday in New York; 90 minutes later it is 01:30 on Tuesday in Amsterdam.
  const START = Date.parse('2026-03-02T23:00:00Z');
  const LATER = START + 90 * 60_000;
  const machineZone = process.env.TZ;
  const setZone = (zone: string | undefined) => {
    if (zone === undefined) delete process.env.TZ;
    else process.env.TZ = zone;
  };

  afterEach(() => setZone(machineZone));

  /** The stopwatch holds the 90 minutes as an entry of Monday, which books them there. */
  async function expectNinetyMinutesOfMonday() {
    await waitFor(() => expect(document.querySelector('.stale')).not.toBeNull());
    expect(clockText()).toBe('01:30:00');
    expect(loadRunning()).toMatchObject({ projectId: TEST_PROJECTS[0].id, startedAt: null, accumulatedMs: 90 * 60_000, dayIso: MON });
    fireEvent.click(screen.getByRole('button', { name: 'Log on Monday 2 March' }));
    await waitFor(() => expect(host.posts).toHaveLength(1));
    expect(host.posts[0]).toMatchObject({ project_id: TEST_PROJECTS[0].id, date: MON, hours: 1.5, description: 'Review' });
  }

  it('while the stopwatch runs keeps its time on its own day', async () => {
    setZone('America/New_York');
    vi.setSystemTime(START);
    await renderApp();
    await waitForMainScreen();
    fireEvent.change(description(), { target: { value: 'Review' } });
    fireEvent.click(startButton());
    vi.setSystemTime(LATER);
    await waitFor(() => expect(clockText()).toBe('01:30:00'));

    setZone('Europe/Amsterdam');
    await expectNinetyMinutesOfMonday();
  });

  it('before a restore keeps the time of the stored stopwatch on its own day', async () => {
    setZone('Europe/Amsterdam');
    vi.setSystemTime(LATER);
    localStorage.setItem('zuna-timer.user-id', TEST_USER_ID);
    localStorage.setItem(
      RUNNING_KEY,
      JSON.stringify({ projectId: TEST_PROJECTS[0].id, startedAt: START, accumulatedMs: 0, description: 'Review', dayIso: MON, userId: TEST_USER_ID }),
    );
    await renderApp();
    await waitForMainScreen();
    await expectNinetyMinutesOfMonday();
  });
});
