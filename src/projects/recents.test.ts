// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { RECENTS_KEY, pushRecent, readRecents } from './recents';

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe('readRecents', () => {
  it.each([
    ['nothing stored', null, []],
    ['a JSON object', '{"id":"a","name":"A"}', []],
    ['not JSON', 'recent: a', []],
    ['a JSON number', '5', []],
    ['an array', '[{"id":"a","name":"A"}]', [{ id: 'a', name: 'A' }]],
    ['an array of anything, unchecked', '[1,null,"x"]', [1, null, 'x']],
  ])('%s', (_, stored, list) => {
    if (stored !== null) localStorage.setItem(RECENTS_KEY, stored);
    expect(readRecents()).toEqual(list);
  });
});

describe('pushRecent', () => {
  const push = (id: string, name = id.toUpperCase()) => pushRecent({ id, name });

  it('puts the project first, stores the list and gives it back', () => {
    push('a');
    const list = push('b');
    expect(list).toEqual([
      { id: 'b', name: 'B' },
      { id: 'a', name: 'A' },
    ]);
    expect(JSON.parse(localStorage.getItem(RECENTS_KEY)!)).toEqual(list);
  });

  it('moves a known project to the front with its current name', () => {
    push('a');
    push('b');
    expect(pushRecent({ id: 'a', name: 'Renamed' })).toEqual([
      { id: 'a', name: 'Renamed' },
      { id: 'b', name: 'B' },
    ]);
  });

  it('keeps five: a sixth distinct project drops the oldest', () => {
    for (const id of ['a', 'b', 'c', 'd', 'e']) push(id);
    expect(push('f').map((r) => r.id)).toEqual(['f', 'e', 'd', 'c', 'b']);
  });

  it('stores only id and name', () => {
    const project = { id: 'p', name: 'P', company_id: 'c', color: '#000000' };
    expect(pushRecent(project)).toEqual([{ id: 'p', name: 'P' }]);
  });

  it('starts from an empty list when the stored one is unreadable', () => {
    localStorage.setItem(RECENTS_KEY, '{broken');
    expect(push('a')).toEqual([{ id: 'a', name: 'A' }]);
  });

  it('steps over malformed stored elements without failing', () => {
    localStorage.setItem(RECENTS_KEY, '[null, 3, {"id":"a","name":"A"}]');
    expect(push('a')).toEqual([{ id: 'a', name: 'A' }, null, 3]);
  });

  it('still gives the new list when storing fails', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(push('a')).toEqual([{ id: 'a', name: 'A' }]);
  });
});
