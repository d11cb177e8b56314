// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { makeTranslator } from '../i18n';
import type { StopwatchTimes } from './stopwatchRules';
import { TimerBlock } from './TimerBlock';

afterEach(cleanup);

const at = (day: string, time: string) => new Date(`${day}T${time}`).getTime();
const MON = '2026-03-02';
const t = makeTranslator('en');
const noop = () => undefined;

function show(sw: StopwatchTimes, now: number, submitting = false) {
  const { container } = render(
    <TimerBlock t={t} lang="en" sw={sw} now={now} submitting={submitting} onStop={noop} onReset={noop} onStartOrResume={noop} />,
  );
  // Plain queries: role queries compute accessible names and are slow in jsdom.
  const buttons = [...container.querySelectorAll('button')];
  return {
    time: container.querySelector('.time')!.textContent,
    running: container.querySelector('.timer')!.classList.contains('running'),
    buttons: buttons.map((b) => b.textContent),
    disabled: buttons.map((b) => b.disabled),
    preview: container.querySelector('.hint')?.textContent ?? null,
    stale: container.querySelector('.stale') !== null,
  };
}

describe('TimerBlock', () => {
  it.each([
    {
      name: 'idle',
      sw: { startedAt: null, accumulatedMs: 0, dayIso: MON },
      now: at(MON, '10:00'),
      expected: { time: '00:00:00', running: false, buttons: ['▶Start'], preview: null, stale: false },
    },
    {
      name: 'running',
      sw: { startedAt: at(MON, '09:00:10'), accumulatedMs: 0, dayIso: MON },
      now: at(MON, '10:30:40'),
      expected: {
        time: '01:30:30',
        running: true,
        buttons: ['Stop & log', 'Reset'],
        preview: 'Will be logged as 1:31 (1.52 h), rounded to the minute, with start and end time.',
        stale: false,
      },
    },
    {
      name: 'paused',
      sw: { startedAt: null, accumulatedMs: 61_000, dayIso: MON },
      now: at(MON, '10:00'),
      expected: { time: '00:01:01', running: false, buttons: ['▶Resume'], preview: expect.stringContaining('0:01 (0.02 h)'), stale: false },
    },
    {
      name: 'paused from yesterday, without a tick',
      sw: { startedAt: null, accumulatedMs: 89_999, dayIso: MON },
      now: at('2026-03-03', '09:00'),
      expected: { time: '00:01:29', running: false, buttons: ['Log on Monday 2 March', 'Discard'], preview: null, stale: true },
    },
  ])('$name', ({ sw, now, expected }) => {
    expect(show(sw, now)).toMatchObject(expected);
  });

  it('disables every control while an entry is being sent', () => {
    const running = show({ startedAt: at(MON, '09:00'), accumulatedMs: 0, dayIso: MON }, at(MON, '09:30'), true);
    expect(running.buttons).toEqual(['Working…', 'Reset']);
    expect(running.disabled).toEqual([true, true]);
    cleanup();
    const stale = show({ startedAt: null, accumulatedMs: 5000, dayIso: MON }, at('2026-03-03', '09:00'), true);
    expect(stale.buttons).toEqual(['Working…', 'Discard']);
    expect(stale.disabled).toEqual([true, true]);
  });
});
