// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { TimeEntryInput } from '../service';
import { flushQueue, type FlushDeps } from './flush';
import { enqueueEntry, failedItems, markFailed, readQueue } from './queueStore';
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

function deps(send: FlushDeps['send'], overrides: Partial<FlushDeps> = {}): FlushDeps {
  return {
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

beforeEach(() => {
  localStorage.clear();
  ['a', 'b', 'c'].forEach((id) => enqueueEntry(testEntry(id)));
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
    expect(failedItems().map((i) => i.clientId)).toEqual(failed);
    expect(d.onFinished).toHaveBeenCalledTimes(1);
  });

  it('records the error text on a refused item', async () => {
    const service = scriptedService({ b: ['geweigerd: nope'] });
    await flushQueue({ current: false }, deps(service.send));
    expect(failedItems()).toEqual([expect.objectContaining({ clientId: 'b', error: 'geweigerd: nope', failedAt: expect.any(Number) })]);
  });

  it('never sends a failed item', async () => {
    markFailed('b', 'validatiefout: x');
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
    expect(failedItems()).toEqual([]);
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
    enqueueEntry(testEntry('d'));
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
    expect(failedItems()).toEqual([]);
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
