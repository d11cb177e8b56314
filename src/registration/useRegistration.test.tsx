// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator } from '../i18n';
import { readQueue } from '../queue/queueStore';
import { createMockBackend, mockProjects, type ServiceBackend, type TimeEntryInput } from '../service';
import { loadRunning, RUNNING_KEY } from '../stopwatch/runningRecord';
import { useStopwatch } from '../stopwatch/useStopwatch';
import { useRegistration } from './useRegistration';

const project = mockProjects[0];

/** A create request whose answer the test gives when it wants to. */
function heldCreate() {
  let settle!: { resolve: () => void; reject: (failure: unknown) => void };
  const sent: TimeEntryInput[] = [];
  const createTimeEntry = (input: TimeEntryInput) => {
    sent.push(input);
    return new Promise((resolve, reject) => {
      settle = { resolve: () => resolve({ ...input, id: 'e1' }), reject };
    });
  };
  return { sent, createTimeEntry: createTimeEntry as ServiceBackend['createTimeEntry'], settle: () => settle };
}

/** The stopwatch and registration wired as the main screen wires them, signed in, on a running stopwatch. */
function renderBooking(createTimeEntry: ServiceBackend['createTimeEntry']) {
  const backend = { ...createMockBackend(), createTimeEntry };
  const generation = { current: 0 };
  const session = { signedIn: true };
  const calls = { success: [] as (string | null)[], error: [] as (string | null)[], shown: vi.fn(), loadToday: vi.fn(async () => undefined) };
  const hook = renderHook(() => {
    const stopwatch = useStopwatch({
      authState: session.signedIn,
      selectedProjectId: project.id,
      setSelectedProjectId: () => undefined,
      description: 'Review',
      setDescription: () => undefined,
      pushRecent: () => undefined,
      onStart: () => undefined,
      onNoProject: () => undefined,
    });
    const registration = useRegistration({
      backend,
      generation,
      t: makeTranslator('en'),
      lang: 'en',
      setMode: () => undefined,
      selected: project,
      description: 'Review',
      setDescription: () => undefined,
      pushRecent: () => undefined,
      stopwatch,
      setSuccess: (message) => calls.success.push(message),
      setError: (message) => calls.error.push(message),
      clearMessages: () => undefined,
      showError: calls.shown,
      refreshQueueView: () => undefined,
      flushQueue: () => undefined,
      loadToday: calls.loadToday,
    });
    return { stopwatch, registration };
  });
  act(() => hook.result.current.stopwatch.startProject(project));
  act(() => vi.advanceTimersByTime(90_000));
  /** What a sign-out does to these two hooks: a new generation, and the record no longer kept. */
  const signOut = () => {
    generation.current += 1;
    session.signedIn = false;
    hook.rerender();
  };
  return { hook, signOut, calls };
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ now: new Date('2026-03-02T10:00:00') });
});

afterEach(() => vi.useRealTimers());

describe('a booking that outlives a sign-out', () => {
  it('still clears the stopwatch and removes the stored record when the service took it, showing nothing', async () => {
    const create = heldCreate();
    const { hook, signOut, calls } = renderBooking(create.createTimeEntry);
    let booking!: Promise<void>;
    act(() => {
      booking = hook.result.current.registration.stopAndRegister();
    });
    expect(loadRunning()).toMatchObject({ startedAt: null, accumulatedMs: 90_000 });
    act(signOut);
    await act(async () => {
      create.settle().resolve();
      await booking;
    });
    expect(hook.result.current.stopwatch.sw.accumulatedMs).toBe(0);
    expect(localStorage.getItem(RUNNING_KEY)).toBeNull();
    expect(calls.success.filter(Boolean)).toEqual([]);
    expect(calls.loadToday).toHaveBeenCalledTimes(1);
    expect(hook.result.current.registration.submitting).toBe(false);
  });

  it('neither queues nor shows a failure that arrives after the sign-out, and keeps the time', async () => {
    const create = heldCreate();
    const { hook, signOut, calls } = renderBooking(create.createTimeEntry);
    let booking!: Promise<void>;
    act(() => {
      booking = hook.result.current.registration.stopAndRegister();
    });
    act(signOut);
    await act(async () => {
      create.settle().reject('netwerkfout: verbinding verbroken');
      await booking;
    });
    expect(readQueue()).toEqual([]);
    expect(calls.shown).not.toHaveBeenCalled();
    expect(hook.result.current.stopwatch.sw.accumulatedMs).toBe(90_000);
  });
});

describe('while an entry is being sent', () => {
  it('reports it at once, before the next render', async () => {
    const create = heldCreate();
    const { hook } = renderBooking(create.createTimeEntry);
    let booking!: Promise<void>;
    act(() => {
      booking = hook.result.current.registration.stopAndRegister();
    });
    expect(hook.result.current.registration.isSending()).toBe(true);
    await act(async () => {
      create.settle().resolve();
      await booking;
    });
    expect(hook.result.current.registration.isSending()).toBe(false);
    expect(create.sent).toHaveLength(1);
    expect(create.sent[0]).toMatchObject({ hours: 0.03, start_time: '10:00', end_time: '10:01', description: 'Review' });
  });
});
