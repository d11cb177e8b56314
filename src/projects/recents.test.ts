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
    ['elements that are no objects', '[1,null,"x",["a","A"],{"id":"a","name":"A"}]', [{ id: 'a', name: 'A' }]],
    ['an id or a name that is no text', '[{"id":1,"name":"A"},{"id":"b","name":null},{"name":"C"},{"id":"d"}]', []],
    ['an empty id, which no pick can start', '[{"id":"","name":"A"},{"id":"b","name":""}]', [{ id: 'b', name: '' }]],
    ['half of a UTF-16 pair', JSON.stringify([{ id: 'a', name: 'A\ud800' }, { id: '\udc00', name: 'B' }, { id: 'c', name: '😀' }]), [{ id: 'c', name: '😀' }]],
    ['keys the menu does not read', '[{"id":"a","name":"A","color":"#fff"}]', [{ id: 'a', name: 'A' }]],
    ['an id twice: the first stays', '[{"id":"a","name":"A"},{"id":"a","name":"B"}]', [{ id: 'a', name: 'A' }]],
    ['more than five: the first five stay', JSON.stringify('abcdefg'.split('').map((id) => ({ id, name: id }))), 'abcde'.split('').map((id) => ({ id, name: id }))],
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

  it('drops malformed stored elements', () => {
    localStorage.setItem(RECENTS_KEY, '[null, 3, {"id":"b","name":"B"}]');
    expect(push('a')).toEqual([
      { id: 'a', name: 'A' },
      { id: 'b', name: 'B' },
    ]);
  });

  it('still gives the new list when storing fails', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(push('a')).toEqual([{ id: 'a', name: 'A' }]);
  });
});
