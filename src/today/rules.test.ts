import { describe, expect, it } from 'vitest';
import { formatHm } from '../time';
import { type TimeEntry, dayTotal, entryHours, entrySubline, ownEntries } from './rules';

function entry(id: string, fields: Partial<TimeEntry> = {}): TimeEntry {
  return {
    id,
    company_id: 'c',
    project_id: 'p',
    date: '2026-03-02',
    hours: 1,
    billable: true,
    ...fields,
  };
}

describe('ownEntries', () => {
  const mine = entry('mine', { user_id: 'me' });
  const theirs = entry('theirs', { user_id: 'someone-else' });
  const noUser = entry('no-user', { user_id: null });
  const emptyUser = entry('empty-user', { user_id: '' });
  const absentUser = entry('absent-user');
  const all = [mine, theirs, noUser, emptyUser, absentUser];

  it.each([
    ['no stored id keeps every entry', null, ['mine', 'theirs', 'no-user', 'empty-user', 'absent-user']],
    ["a stored id drops other users' entries", 'me', ['mine', 'no-user', 'empty-user', 'absent-user']],
    ['the id is compared exactly', 'ME', ['no-user', 'empty-user', 'absent-user']],
  ])('%s', (_, userId, ids) => {
    expect(ownEntries(all, userId).map((e) => e.id)).toEqual(ids);
  });
});

describe('day total', () => {
  it.each([
    ['an empty day', [], '0:00'],
    ['a quarter and a half hour', [entry('a', { hours: 0.25 }), entry('b', { hours: 0.5 })], '0:45'],
    ['1.75 hours', [entry('a', { hours: 1.75 })], '1:45'],
    ['an entry without hours adds nothing', [entry('a', { hours: null }), entry('b', { hours: 0.5 })], '0:30'],
  ])('%s reads %s', (_, entries, hm) => {
    expect(formatHm(dayTotal(entries))).toBe(hm);
  });

  it('shows an entry without hours as 0:00', () => {
    expect(formatHm(entryHours(entry('a', { hours: null })))).toBe('0:00');
  });
});

describe('entrySubline', () => {
  it.each([
    [{ start_time: '09:00', end_time: '10:30', description: 'Review' }, '09:00–10:30 · Review'],
    [{ start_time: '09:00', end_time: '10:30' }, '09:00–10:30'],
    [{ start_time: '09:00:00', end_time: '10:30:00' }, '09:00:00–10:30:00'],
    [{ start_time: '09:00', description: 'Review' }, 'Review'],
    [{ start_time: '09:00', end_time: '', description: '' }, ''],
    [{ end_time: '10:30', description: null }, ''],
    [{ description: 'Only this' }, 'Only this'],
    [{}, ''],
  ])('%j gives %j', (fields, line) => {
    expect(entrySubline(entry('e', fields))).toBe(line);
  });
});
