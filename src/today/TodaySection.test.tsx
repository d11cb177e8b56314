// @vitest-environment jsdom
import { act, cleanup, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { TodaySection } from './TodaySection';
import type { TimeEntry } from './rules';
import { type TodayDeps, useToday } from './useToday';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const t = (key: string, values?: Record<string, string | number>) =>
  values ? `${key}:${Object.values(values).join(',')}` : key;

function entry(id: string, fields: Partial<TimeEntry> = {}): TimeEntry {
  return { id, company_id: 'c', project_id: 'listed', date: '2026-03-02', hours: 1, billable: true, ...fields };
}

describe('TodaySection', () => {
  const colorFor = (id: string) => (id === 'listed' ? '#112233' : 'var(--dot-1)');
  const projectLabel = (id: string) => (id === 'listed' ? 'Zuna Timer' : id.slice(0, 8));

  it('shows the empty state and a zero total for an empty day', () => {
    render(<TodaySection t={t} entries={[]} colorFor={colorFor} projectLabel={projectLabel} />);
    expect(document.querySelector('.today-total')!.textContent).toBe('today.total:0:00');
    expect(document.querySelector('.empty-mark svg')!.getAttribute('aria-hidden')).toBe('true');
    expect(screen.getByText('today.emptyTitle')).toBeTruthy();
    expect(screen.getByText('today.emptyBody')).toBeTruthy();
    expect(document.querySelector('.today-list')).toBeNull();
  });

  it('shows one row per entry with dot, title, second line and duration', () => {
    const entries = [
      entry('e1', { hours: 0.25, start_time: '09:00', end_time: '09:15', description: 'Standup' }),
      entry('e2', { hours: 0.5, project_id: '99999999-gone-gone', start_time: '10:00' }),
      entry('e3', { hours: null }),
    ];
    render(<TodaySection t={t} entries={entries} colorFor={colorFor} projectLabel={projectLabel} />);
    expect(document.querySelector('.today-total')!.textContent).toBe('today.total:0:45');
    expect(document.querySelector('.today-empty')).toBeNull();
    const rows = [...document.querySelectorAll('.today-row')].map((row) => ({
      dot: (row.querySelector('.today-dot') as HTMLElement).style.background,
      title: row.querySelector('.today-title')!.textContent,
      sub: row.querySelector('.today-sub')?.textContent ?? null,
      dur: row.querySelector('.today-dur')!.textContent,
    }));
    expect(rows).toEqual([
      { dot: 'rgb(17, 34, 51)', title: 'Zuna Timer', sub: '09:00–09:15 · Standup', dur: '0:15' },
      { dot: 'var(--dot-1)', title: '99999999', sub: null, dur: '0:30' },
      { dot: 'rgb(17, 34, 51)', title: 'Zuna Timer', sub: null, dur: '0:00' },
    ]);
  });
});

describe('useToday', () => {
  function setup(list: TodayDeps['listEntriesForDate'], userId: string | null = 'me') {
    const generation = { current: 0 };
    const hook = renderHook(() => useToday({ listEntriesForDate: list, generation, storedUserId: () => userId }));
    return { hook, generation };
  }

  it("asks for today's local day and keeps the user's own entries", async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date(2026, 2, 2, 0, 0, 5));
    const list = vi.fn(async () => [entry('mine', { user_id: 'me' }), entry('other', { user_id: 'you' })]);
    const { hook } = setup(list);
    await act(() => hook.result.current.loadToday());
    expect(list).toHaveBeenCalledWith('2026-03-02');
    expect(hook.result.current.entries.map((e) => e.id)).toEqual(['mine']);
  });

  it('keeps the former list, silently, when a load fails', async () => {
    let fail = false;
    const { hook } = setup(async () => {
      if (fail) throw 'Netwerkfout';
      return [entry('a')];
    });
    await act(() => hook.result.current.loadToday());
    fail = true;
    await act(() => hook.result.current.loadToday());
    expect(hook.result.current.entries.map((e) => e.id)).toEqual(['a']);
  });

  it('drops a reply that arrives after a sign-out', async () => {
    let answer!: (entries: TimeEntry[]) => void;
    const { hook, generation } = setup(() => new Promise((resolve) => (answer = resolve)));
    const loading = hook.result.current.loadToday();
    generation.current += 1;
    act(() => hook.result.current.clearToday());
    await act(async () => {
      answer([entry('late')]);
      await loading;
    });
    expect(hook.result.current.entries).toEqual([]);
  });
});
