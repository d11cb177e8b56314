// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import {
  QUEUE_KEY,
  clearFailed,
  countPending,
  enqueueEntry,
  failedItems,
  markFailed,
  pendingItems,
  readQueue,
  removeQueued,
  type QueueItem,
} from './queueStore';
import { testEntry as entry } from './testEntry';

const USER = 'user-1';

beforeEach(() => localStorage.clear());

describe('readQueue', () => {
  it.each([
    ['nothing stored', null, []],
    ['text that does not parse', '{not json', []],
    ['an object', '{"clientId":"a"}', []],
    ['null', 'null', []],
    ['an array, taken as it stands', '[{"clientId":"a"},7]', [{ clientId: 'a' }, 7]],
  ])('%s', (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(QUEUE_KEY, stored);
    expect(readQueue()).toEqual(expected);
  });
});

describe('store operations', () => {
  it('enqueues with the input’s client_uuid and its user, and keeps arrival order', () => {
    enqueueEntry(entry('u1'), USER, 100);
    enqueueEntry(entry('u2'), USER, 200);
    expect(readQueue()).toEqual([
      { clientId: 'u1', input: entry('u1'), queuedAt: 100, userId: USER },
      { clientId: 'u2', input: entry('u2'), queuedAt: 200, userId: USER },
    ]);
  });

  it('gives an input without client_uuid a fresh one that is also its key', () => {
    const item = enqueueEntry(entry(undefined), USER)!;
    expect(item.clientId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(item.input.client_uuid).toBe(item.clientId);
  });

  it('marks, clears and removes the item given, leaving other items alone', () => {
    const [u1, u2] = ['u1', 'u2', 'u3'].map((id) => enqueueEntry(entry(id), USER)!);
    markFailed(u2, 'validatiefout: {}', 500);
    expect(pendingItems(USER).map((i) => i.clientId)).toEqual(['u1', 'u3']);
    expect(failedItems(USER)).toEqual([{ clientId: 'u2', input: entry('u2'), queuedAt: expect.any(Number), userId: USER, failedAt: 500, error: 'validatiefout: {}' }]);
    expect(countPending(USER)).toBe(2);

    clearFailed(failedItems(USER)[0]);
    expect(readQueue()[1]).not.toHaveProperty('failedAt');
    expect(readQueue()[1]).not.toHaveProperty('error');
    expect(countPending(USER)).toBe(3);

    removeQueued(u1);
    expect(readQueue().map((i) => i.clientId)).toEqual(['u2', 'u3']);
  });

  it.each([
    ['absent', undefined, true],
    ['null', null, true],
    ['0', 0, true],
    ['empty', '', true],
    ['a time stamp', 1700000000000, false],
  ])('an item whose failedAt is %s is pending: %s', (_name, failedAt, pending) => {
    localStorage.setItem(QUEUE_KEY, JSON.stringify([{ clientId: 'a', input: entry('a'), queuedAt: 1, failedAt }]));
    expect(countPending(USER)).toBe(pending ? 1 : 0);
    expect(failedItems(USER)).toHaveLength(pending ? 0 : 1);
  });

  it.each([
    { owner: 'the signed-in user', userId: USER, own: true },
    { owner: 'another user', userId: 'user-2', own: false },
    { owner: 'absent (an earlier build)', userId: undefined, own: true },
    { owner: 'null (no user id was stored)', userId: null, own: true },
    { owner: 'empty', userId: '', own: true },
    { owner: 'no text', userId: 7, own: true },
  ])('an item whose owner is $owner is the signed-in user’s: $own', ({ userId, own }) => {
    const item = { clientId: 'a', input: entry('a'), queuedAt: 1, userId };
    localStorage.setItem(QUEUE_KEY, JSON.stringify([item, { ...item, clientId: 'b', failedAt: 2 }]));
    expect(countPending(USER)).toBe(own ? 1 : 0);
    expect(pendingItems(USER)).toHaveLength(own ? 1 : 0);
    expect(failedItems(USER)).toHaveLength(own ? 1 : 0);
  });

  it('gives a signed-in user without a stored id only the items of no user', () => {
    const item = (clientId: string, userId?: string | null) => ({ clientId, input: entry(clientId), queuedAt: 1, userId });
    localStorage.setItem(QUEUE_KEY, JSON.stringify([item('a'), item('b', USER), item('c', null)]));
    expect(pendingItems(null).map((i) => i.clientId)).toEqual(['a', 'c']);
  });

  it.each([
    { operation: 'removes', act: (item: QueueItem) => removeQueued(item), left: [{}] },
    { operation: 'marks', act: (item: QueueItem) => markFailed(item, 'geweigerd: x', 500), left: [{ failedAt: 500 }, {}] },
  ])('$operation only one of two copies', ({ act, left }) => {
    const item = { clientId: 'a', input: entry('a'), queuedAt: 1 };
    localStorage.setItem(QUEUE_KEY, JSON.stringify([item, item]));
    act(item);
    expect(readQueue().map(({ failedAt }) => (failedAt ? { failedAt } : {}))).toEqual(left);
  });

  it('skips elements that are not objects instead of failing on them', () => {
    localStorage.setItem(QUEUE_KEY, JSON.stringify([null, 3, { clientId: 'a', input: entry('a'), queuedAt: 1 }]));
    expect(pendingItems(USER).map((i) => i.clientId)).toEqual(['a']);
    removeQueued(pendingItems(USER)[0]);
    expect(readQueue()).toEqual([null, 3]);
  });
});
