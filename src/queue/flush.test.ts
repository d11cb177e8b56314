// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimeEntryInput } from '../service';
import { flushQueue, type FlushDeps } from './flush';
import { enqueueEntry, failedItems, markFailed, pendingItems, readQueue, writeQueue } from './queueStore';
import { testEntry } from './testEntry';

/** A service that answers each client_uuid from a script: ok, or a failure text. */
function scriptedService(answers: Partial<Record<string, string[]>>) {
  const sent: string[] = [];
  const send = async (input: TimeEntryInput) => {
    const id = input.client_uuid!;
    sent.push(id);
    const answer = answers[id]?.shift() ?? 'ok';
    if (answer !== 'ok') throw answer;
  };
  return { sent, send };
}

const USER = 'user-1';

function deps(send: FlushDeps['send'], overrides: Partial<FlushDeps> = {}): FlushDeps {
  return {
    userId: USER,
    send,
    generation: () => 0,
    isNetworkError: (text) => /netwerkfout/i.test(text),
    isAuthLost: (text) => /^niet ingelogd/i.test(text),
    onAuthLost: vi.fn(),
    onFinished: vi.fn(),
    ...overrides,
  };
}

const ids = () => readQueue().map((item) => item.clientId);

/**
 * A service that books each key once, as the real one does: a send with a
 * known key is answered with the first booking. The sends numbered in
 * `networkFailures` (from 1) fail as a dropped connection.
 */
function bookingService(networkFailures: number[]) {
  const sentKeys: string[] = [];
  const booked = new Map<string, TimeEntryInput>();
  const send = async (input: TimeEntryInput) => {
    sentKeys.push(input.client_uuid!);
    if (networkFailures.includes(sentKeys.length)) throw 'netwerkfout: verbinding verbroken';
    if (!booked.has(input.client_uuid!)) booked.set(input.client_uuid!, input);
  };
  return { sentKeys, send, bookedHours: () => [...booked.values()].map((input) => input.hours) };
}

beforeEach(() => {
  localStorage.clear();
  ['a', 'b', 'c'].forEach((id) => enqueueEntry(testEntry(id), USER));
});

describe('flushQueue', () => {
  it.each([
    {
      name: 'all accepted: sent in stored order and removed',
      answers: {},
      sent: ['a', 'b', 'c'],
      left: [],
      failed: [],
    },
    {
      name: 'a network failure stops the walk and keeps the rest pending',
      answers: { a: ['netwerkfout: connection refused'] },
      sent: ['a'],
      left: ['a', 'b', 'c'],
      failed: [],
    },
    {
      name: 'a refusal marks the item failed and goes on',
      answers: { a: ['validatiefout: {"message":"project closed"}'] },
      sent: ['a', 'b', 'c'],
      left: ['a'],
      failed: ['a'],
    },
    {
      name: 'a network failure in the middle leaves the sent ones removed',
      answers: { b: ['netwerkfout: busy'] },
      sent: ['a', 'b'],
      left: ['b', 'c'],
      failed: [],
    },
  ])('$name', async ({ answers, sent, left, failed }) => {
    const service = scriptedService(answers);
    const d = deps(service.send);
    await flushQueue({ current: false }, d);
    expect(service.sent).toEqual(sent);
    expect(ids()).toEqual(left);
    expect(failedItems(USER).map((i) => i.clientId)).toEqual(failed);
    expect(d.onFinished).toHaveBeenCalledTimes(1);
  });

  it('records the error text on a refused item', async () => {
    const service = scriptedService({ b: ['geweigerd: nope'] });
    await flushQueue({ current: false }, deps(service.send));
    expect(failedItems(USER)).toEqual([expect.objectContaining({ clientId: 'b', error: 'geweigerd: nope', failedAt: expect.any(Number) })]);
  });

  it('never sends a failed item', async () => {
    markFailed(readQueue()[1], 'validatiefout: x');
    const service = scriptedService({});
    await flushQueue({ current: false }, deps(service.send));
    expect(service.sent).toEqual(['a', 'c']);
    expect(ids()).toEqual(['b']);
  });

  it('signs out on a lost session and keeps the item pending', async () => {
    const service = scriptedService({ a: ['niet ingelogd'] });
    const d = deps(service.send);
    await flushQueue({ current: false }, d);
    expect(d.onAuthLost).toHaveBeenCalledWith('niet ingelogd');
    expect(service.sent).toEqual(['a']);
    expect(failedItems(USER)).toEqual([]);
    expect(ids()).toEqual(['a', 'b', 'c']);
  });

  it('does nothing while another flush is under way', async () => {
    const service = scriptedService({});
    const d = deps(service.send);
    await flushQueue({ current: true }, d);
    expect(service.sent).toEqual([]);
    expect(d.onFinished).not.toHaveBeenCalled();
  });

  it('runs one flush at a time and leaves items queued meanwhile to the next one', async () => {
    let release!: () => void;
    const sent: string[] = [];
    const send = (input: TimeEntryInput) => {
      sent.push(input.client_uuid!);
      return sent.length === 1 ? new Promise<void>((resolve) => (release = resolve)) : Promise.resolve();
    };
    const underWay = { current: false };
    const first = flushQueue(underWay, deps(send));
    enqueueEntry(testEntry('d'), USER);
    await flushQueue(underWay, deps(send));
    release();
    await first;
    expect(sent).toEqual(['a', 'b', 'c']);
    expect(ids()).toEqual(['d']);
    expect(underWay.current).toBe(false);
  });

  it('after a sign-out removes the item that was accepted, then stops', async () => {
    let generation = 0;
    const send = async () => {
      generation = 1;
    };
    await flushQueue({ current: false }, deps(send, { generation: () => generation }));
    expect(ids()).toEqual(['b', 'c']);
  });

  it('after a sign-out leaves a failed item unchanged and shows nothing', async () => {
    let generation = 0;
    const send = async () => {
      generation = 1;
      throw 'niet ingelogd';
    };
    const d = deps(send, { generation: () => generation });
    await flushQueue({ current: false }, d);
    expect(d.onAuthLost).not.toHaveBeenCalled();
    expect(failedItems(USER)).toEqual([]);
    expect(ids()).toEqual(['a', 'b', 'c']);
  });

  it('resends with the client_uuid of the first attempt', async () => {
    const inputs: TimeEntryInput[] = [];
    const send = async (input: TimeEntryInput) => {
      inputs.push(input);
      throw 'netwerkfout: down';
    };
    await flushQueue({ current: false }, deps(send));
    await flushQueue({ current: false }, deps(send));
    expect(inputs).toEqual([testEntry('a'), testEntry('a')]);
  });
});

describe('two stored items sharing a clientId', () => {
  const queue = (...hours: number[]) => writeQueue(hours.map((h) => ({ clientId: 'a', input: testEntry('a', h), queuedAt: 1 })));

  it.each([
    { name: 'copies of one entry', hours: [1, 1], networkFailures: [], booked: [1], waiting: [] },
    { name: 'copies of one entry, the second send dropped', hours: [1, 1], networkFailures: [2], booked: [1], waiting: [1] },
    { name: 'two entries', hours: [1, 2], networkFailures: [], booked: [1, 2], waiting: [] },
    { name: 'two entries, the second send dropped', hours: [1, 2], networkFailures: [2], booked: [1], waiting: [2] },
  ])('$name: each item is removed only once it was itself sent', async ({ hours, networkFailures, booked, waiting }) => {
    queue(...hours);
    const service = bookingService(networkFailures);
    await flushQueue({ current: false }, deps(service.send));
    expect(service.bookedHours()).toEqual(booked);
    expect(pendingItems(USER).map((item) => item.input.hours)).toEqual(waiting);
  });

  it('keeps the key on the first of two entries and gives the other one of its own, in both places', async () => {
    queue(1, 2);
    const service = bookingService([]);
    await flushQueue({ current: false }, deps(service.send));
    const [first, second] = service.sentKeys;
    expect(first).toBe('a');
    expect(second).not.toBe('a');
    expect(second).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it('after a dropped send, sends the waiting entry again with the key it was given', async () => {
    queue(1, 2);
    const service = bookingService([2]);
    await flushQueue({ current: false }, deps(service.send));
    const [item] = pendingItems(USER);
    expect(item.input.client_uuid).toBe(item.clientId);
    await flushQueue({ current: false }, deps(service.send));
    expect(service.sentKeys).toEqual(['a', item.clientId, item.clientId]);
    expect(service.bookedHours()).toEqual([1, 2]);
    expect(readQueue()).toEqual([]);
  });
});
