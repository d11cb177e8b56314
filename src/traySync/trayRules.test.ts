import { describe, expect, it } from 'vitest';
import type { StopwatchTimes } from '../stopwatch/stopwatchRules';
import { runningInfo, trayCommand, trayLabels } from './trayRules';

const at = (day: string, time: string) => new Date(`${day}T${time}`).getTime();
const MON = '2026-03-02';
const TUE = '2026-03-03';
const project = { id: 'p1', name: 'Zuna Timer' };

const idle: StopwatchTimes = { startedAt: null, accumulatedMs: 0, dayIso: MON };
const running: StopwatchTimes = { startedAt: at(MON, '09:00'), accumulatedMs: 0, dayIso: MON };
const paused: StopwatchTimes = { startedAt: null, accumulatedMs: 60_000, dayIso: MON };

describe('runningInfo', () => {
  it.each([
    ['running', running, project, at(MON, '10:00'), { project_id: 'p1', project_name: 'Zuna Timer', paused: false, stale: false }],
    ['paused', paused, project, at(MON, '10:00'), { project_id: 'p1', project_name: 'Zuna Timer', paused: true, stale: false }],
    ['paused, a day later', paused, project, at(TUE, '08:00'), { project_id: 'p1', project_name: 'Zuna Timer', paused: true, stale: true }],
    ['running, project not in the list', running, null, at(MON, '10:00'), null],
    ['idle', idle, project, at(MON, '10:00'), null],
  ])('%s', (_name, sw, selected, now, expected) => {
    expect(runningInfo(sw, selected, now)).toEqual(expected);
  });
});

describe('trayCommand', () => {
  const base = { sw: idle, submitting: false, projectIds: ['p1', 'p2'], now: at(MON, '10:00') };

  it.each([
    ['stop', { action: 'stop', project_id: null }, { sw: running }, { kind: 'stop' }],
    ['stop of a stale stopwatch', { action: 'stop', project_id: null }, { sw: paused, now: at(TUE, '08:00') }, { kind: 'stop' }],
    ['stop while sending', { action: 'stop', project_id: null }, { sw: running, submitting: true }, null],
    ['resume when paused', { action: 'resume', project_id: null }, { sw: paused }, { kind: 'resume' }],
    ['resume while sending', { action: 'resume', project_id: null }, { sw: paused, submitting: true }, { kind: 'resume' }],
    ['resume when stale', { action: 'resume', project_id: null }, { sw: paused, now: at(TUE, '08:00') }, null],
    ['resume when running', { action: 'resume', project_id: null }, { sw: running }, null],
    ['resume when idle', { action: 'resume', project_id: null }, {}, null],
    ['start when idle', { action: 'start', project_id: 'p2' }, {}, { kind: 'start', projectId: 'p2' }],
    ['start of a project not in the list', { action: 'start', project_id: 'p9' }, {}, null],
    ['start while running', { action: 'start', project_id: 'p2' }, { sw: running }, null],
    ['start while paused', { action: 'start', project_id: 'p2' }, { sw: paused }, null],
    ['start without project', { action: 'start', project_id: null }, {}, null],
    ['start with an empty project', { action: 'start', project_id: '' }, {}, null],
    ['an unknown action', { action: 'pause', project_id: null }, { sw: running }, null],
    ['no object', 'stop', { sw: running }, null],
  ])('%s', (_name, payload, state, expected) => {
    expect(trayCommand(payload, { ...base, ...state })).toEqual(expected);
  });
});

it('trayLabels takes the six tray texts in the host’s key order', () => {
  const labels = trayLabels((key) => `<${key}>`);
  expect(Object.entries(labels)).toEqual([
    ['stop', '<tray.stop>'],
    ['resume', '<tray.resume>'],
    ['recent_header', '<tray.recentHeader>'],
    ['no_recent', '<tray.noRecent>'],
    ['show', '<tray.show>'],
    ['quit', '<tray.quit>'],
  ]);
});
