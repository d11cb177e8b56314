import { describe, expect, it } from 'vitest';
import type { UpdateHandle } from '../shell/bridge';
import {
  canStartUpdateWork,
  handleToRelease,
  installFailureKey,
  nextInstallState,
  type InstallEvent,
  type InstallState,
} from './updates';

describe('install state machine', () => {
  const cases: Array<[InstallState, InstallEvent, InstallState]> = [
    ['idle', 'start', 'installing'],
    ['installing', 'failed', 'idle'],
    ['installing', 'succeeded', 'installed'],
    // Events that do not belong to the state change nothing.
    ['idle', 'failed', 'idle'],
    ['idle', 'succeeded', 'idle'],
    ['installing', 'start', 'installing'],
    // Nothing leads out of installed until the application restarts.
    ['installed', 'start', 'installed'],
    ['installed', 'failed', 'installed'],
    ['installed', 'succeeded', 'installed'],
  ];
  it.each(cases)('%s --%s--> %s', (state, event, next) => {
    expect(nextInstallState(state, event)).toBe(next);
  });

  it.each([
    ['idle', true],
    ['installing', false],
    ['installed', false],
  ] as const)('checks and installs may start in %s: %s', (state, allowed) => {
    expect(canStartUpdateWork(state)).toBe(allowed);
  });
});

describe('handleToRelease', () => {
  const handle = (rid: number, version = '1.0.3'): UpdateHandle => ({ rid, currentVersion: '1.0.2', version });
  const first = handle(1);

  it.each([
    ['nothing held, an update found', null, first, null],
    ['nothing held, nothing found', null, null, null],
    ['the very same handle again', first, first, null],
    ['the same host resource in a new object', first, handle(1), null],
    ['a new handle for the same version', first, handle(2), first],
    ['a new handle for a newer version', first, handle(3, '1.0.4'), first],
    ['nothing found any more', first, null, first],
  ])('%s', (_, held, next, released) => {
    expect(handleToRelease(held, next)).toBe(released);
  });
});

describe('installFailureKey', () => {
  it.each([
    [
      "the host's refusal of a package install",
      'installed by a package manager (the package zuna-timer), which alone updates /usr/lib/zuna-timer; nothing was changed',
      'settings.updateByPackageManager',
    ],
    ['the same as an error object', new Error('installed by a package manager (the package x)'), 'settings.updateByPackageManager'],
    ['a signature that does not match', 'signature mismatch; nothing was changed', 'settings.updateInstallFailed'],
    ['a network failure', 'cannot download: timed out; nothing was changed', 'settings.updateInstallFailed'],
    ['a text naming a package manager elsewhere', 'not installed by a package manager', 'settings.updateInstallFailed'],
    ['no text at all', undefined, 'settings.updateInstallFailed'],
  ])('%s', (_, failure, key) => {
    expect(installFailureKey(failure)).toBe(key);
  });
});
