// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator, type Lang } from '../i18n';
import type { UpdateHandle } from '../shell/bridge';
import type { ProjectRef } from './address';
import { useSettings } from './useSettings';

interface Call {
  command: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

/**
 * Stands in for the host behind the shell object: every invocation waits
 * until the test answers it, so replies can come in any order.
 */
function scriptedShell() {
  const calls: Call[] = [];
  const unanswered: Call[] = [];
  window.__ZUNA_SHELL__ = {
    invoke: (command, args) =>
      new Promise((resolve, reject) => {
        const call = { command, args, resolve, reject };
        calls.push(call);
        unanswered.push(call);
      }),
  };
  /** The oldest unanswered invocation of `command`. */
  const next = (command: string): Call => {
    const index = unanswered.findIndex((call) => call.command === command);
    if (index < 0) throw new Error(`no unanswered ${command}; sent: ${calls.map((c) => c.command).join(', ')}`);
    return unanswered.splice(index, 1)[0];
  };
  const answer = (command: string, value: unknown) => act(async () => next(command).resolve(value));
  const fail = (command: string, text = 'refused') => act(async () => next(command).reject(text));
  const sent = (command: string) => calls.filter((call) => call.command === command);
  return { calls, unanswered, next, answer, fail, sent };
}

const update = (rid: number, version = '1.0.3'): UpdateHandle => ({
  rid,
  currentVersion: '1.0.2',
  version,
  date: '2026-12-01T10:00:00Z',
  body: 'notes',
});

let host: ReturnType<typeof scriptedShell>;

beforeEach(() => {
  host = scriptedShell();
});

afterEach(() => {
  delete window.__ZUNA_SHELL__;
  vi.restoreAllMocks();
});

interface Props {
  lang: Lang;
  project: ProjectRef | null;
}

function render(initial: Partial<Props> = {}) {
  return renderHook(
    ({ lang, project }: Props) =>
      useSettings({ apiUrl: 'https://api.example.com/', selectedProject: project, lang, t: makeTranslator(lang) }),
    { wrapper: StrictMode, initialProps: { lang: 'nl', project: null, ...initial } },
  );
}

/** A rendered hook whose three start-up questions found nothing to tell. */
async function started(initial: Partial<Props> = {}) {
  const hook = render(initial);
  await host.answer('plugin:app|version', '1.0.2');
  await host.answer('plugin:autostart|is_enabled', false);
  await host.answer('plugin:updater|check', null);
  return hook;
}

/** A rendered hook that holds the update the silent check found. */
async function holding(found = update(1)) {
  const hook = render();
  await host.answer('plugin:app|version', '1.0.2');
  await host.answer('plugin:autostart|is_enabled', false);
  await host.answer('plugin:updater|check', found);
  expect(hook.result.current.heldUpdate).toEqual(found);
  return hook;
}

describe('start-up questions', () => {
  it('asks version, launch at login and for an update once each, in that order, even in strict mode', async () => {
    const { result } = render();
    expect(host.calls.map((call) => [call.command, call.args])).toEqual([
      ['plugin:app|version', {}],
      ['plugin:autostart|is_enabled', {}],
      ['plugin:updater|check', {}],
    ]);
    await host.answer('plugin:app|version', '1.0.2');
    await host.answer('plugin:autostart|is_enabled', true);
    await host.answer('plugin:updater|check', update(7));
    expect(result.current).toMatchObject({ version: '1.0.2', launchAtLogin: true, statusText: null });
    expect(result.current.heldUpdate?.rid).toBe(7);
  });

  it('shows nothing when every question fails', async () => {
    const { result } = render();
    await host.fail('plugin:app|version');
    await host.fail('plugin:autostart|is_enabled');
    await host.fail('plugin:updater|check');
    expect(result.current).toMatchObject({
      version: '',
      launchAtLogin: false,
      statusText: null,
      heldUpdate: null,
      installError: null,
    });
  });
});

describe('checkForUpdate', () => {
  it('shows the search, then holds what it found without a status text', async () => {
    const { result } = await started();
    act(() => void result.current.checkForUpdate());
    expect(result.current.statusText).toBe('Zoeken naar updates…');
    await host.answer('plugin:updater|check', update(2));
    expect(result.current.statusText).toBeNull();
    expect(result.current.heldUpdate?.rid).toBe(2);
  });

  it('releases the former handle when a second check finds the same version again', async () => {
    const { result } = await holding(update(1));
    act(() => void result.current.checkForUpdate());
    await host.answer('plugin:updater|check', update(2));
    expect(host.sent('plugin:resources|close').map((call) => call.args)).toEqual([{ rid: 1 }]);
    expect(result.current.heldUpdate?.rid).toBe(2);
  });

  it('takes the notice away and says so when nothing is found any more', async () => {
    const { result } = await holding(update(1));
    act(() => void result.current.checkForUpdate());
    await host.answer('plugin:updater|check', null);
    expect(result.current.heldUpdate).toBeNull();
    expect(result.current.statusText).toBe('Je hebt de nieuwste versie.');
    expect(host.sent('plugin:resources|close').map((call) => call.args)).toEqual([{ rid: 1 }]);
  });

  it('keeps the held update when the check fails', async () => {
    const { result } = await holding(update(1));
    act(() => void result.current.checkForUpdate());
    await host.fail('plugin:updater|check', 'netwerkfout');
    expect(result.current.statusText).toBe('Kon niet op updates controleren.');
    expect(result.current.heldUpdate?.rid).toBe(1);
    expect(host.sent('plugin:resources|close')).toEqual([]);
  });

  it('starts a second check while the first still runs, and holds only the last answer', async () => {
    const { result } = await started();
    act(() => void result.current.checkForUpdate());
    act(() => void result.current.checkForUpdate());
    expect(host.sent('plugin:updater|check')).toHaveLength(3);
    await host.answer('plugin:updater|check', update(2));
    await host.answer('plugin:updater|check', update(3));
    expect(result.current.heldUpdate?.rid).toBe(3);
    expect(host.sent('plugin:resources|close').map((call) => call.args)).toEqual([{ rid: 2 }]);
  });

  it('does not let a release failure reach the page', async () => {
    const { result } = await holding(update(1));
    act(() => void result.current.checkForUpdate());
    await host.answer('plugin:updater|check', null);
    await host.fail('plugin:resources|close', 'unknown resource');
    expect(result.current.statusText).toBe('Je hebt de nieuwste versie.');
  });
});

describe('installUpdate', () => {
  it('installs, then asks for a restart and keeps checks off for good', async () => {
    const { result } = await holding(update(1, '1.1.0'));
    act(() => void result.current.installUpdate());
    expect(result.current.installState).toBe('installing');
    const install = host.next('plugin:updater|download_and_install');
    expect(install.args).toMatchObject({ rid: 1 });
    expect(host.sent('plugin:process|restart')).toEqual([]);
    await act(async () => install.resolve(null));
    expect(result.current.installState).toBe('installed');
    expect(host.sent('plugin:process|restart')).toHaveLength(1);
    // A restart that fails leaves the installed state and its notice.
    await host.fail('plugin:process|restart');
    expect(result.current.installState).toBe('installed');

    await act(() => result.current.checkForUpdate());
    await act(() => result.current.installUpdate());
    expect(host.sent('plugin:updater|check')).toHaveLength(1);
    expect(host.sent('plugin:updater|download_and_install')).toHaveLength(1);
    expect(result.current.statusText).toBeNull();
  });

  it('returns to idle with the error after a failure, and a new attempt clears it', async () => {
    const { result } = await holding();
    act(() => void result.current.installUpdate());
    await host.fail('plugin:updater|download_and_install', 'signature mismatch');
    expect(result.current.installState).toBe('idle');
    expect(result.current.installError).toBe('Installeren is niet gelukt. Probeer het later opnieuw.');
    expect(result.current.heldUpdate?.rid).toBe(1);
    expect(host.sent('plugin:process|restart')).toEqual([]);

    act(() => void result.current.installUpdate());
    expect(result.current.installError).toBeNull();
    expect(host.sent('plugin:updater|download_and_install')).toHaveLength(2);
  });

  it('says that nothing was changed when the host leaves a package install to the package manager', async () => {
    const { result } = await holding();
    act(() => void result.current.installUpdate());
    await host.fail(
      'plugin:updater|download_and_install',
      'installed by a package manager (the package zuna-timer), which alone updates /usr/lib/zuna-timer; nothing was changed',
    );
    expect(result.current.installState).toBe('idle');
    expect(result.current.installError).toBe(
      'Zuna Timer is met je pakketbeheerder geïnstalleerd; werk het daarmee bij. Er is niets veranderd.',
    );
    expect(host.sent('plugin:process|restart')).toEqual([]);
  });

  it('does nothing without a held update or while an installation runs', async () => {
    const { result } = await started();
    await act(() => result.current.installUpdate());
    expect(host.sent('plugin:updater|download_and_install')).toEqual([]);

    act(() => void result.current.checkForUpdate());
    await host.answer('plugin:updater|check', update(2));
    act(() => {
      void result.current.installUpdate();
      void result.current.installUpdate();
    });
    expect(host.sent('plugin:updater|download_and_install')).toHaveLength(1);
  });

  it('keeps the update being installed when a check started before answers during the installation', async () => {
    const { result } = await holding(update(1));
    act(() => void result.current.checkForUpdate());
    act(() => void result.current.installUpdate());
    await host.answer('plugin:updater|check', update(2));
    expect(result.current.heldUpdate?.rid).toBe(1);
    expect(result.current.statusText).toBeNull();
    // The late answer's own handle is given back instead.
    expect(host.sent('plugin:resources|close').map((call) => call.args)).toEqual([{ rid: 2 }]);
  });
});

describe('setLaunchAtLogin', () => {
  it.each([
    [true, 'plugin:autostart|enable'],
    [false, 'plugin:autostart|disable'],
  ] as const)('shows %s only once %s succeeded', async (on, command) => {
    const { result } = render();
    await host.answer('plugin:autostart|is_enabled', !on);
    act(() => void result.current.setLaunchAtLogin(on));
    expect(result.current.launchAtLogin).toBe(!on);
    await host.answer(command, null);
    expect(result.current.launchAtLogin).toBe(on);
  });

  it('leaves the box unchecked when enabling fails', async () => {
    const { result } = await started();
    act(() => void result.current.setLaunchAtLogin(true));
    await host.fail('plugin:autostart|enable', 'not supported on this platform');
    expect(result.current.launchAtLogin).toBe(false);
  });
});

describe('openInWebApp', () => {
  it('hands the project page to the system opener', async () => {
    const { result } = await started({ project: { id: 'p 1', name: 'R&D' } });
    expect(result.current.currentAppUrl).toBe('https://app.example.com');
    act(() => void result.current.openInWebApp());
    const open = host.next('plugin:opener|open_url');
    expect(open.args).toEqual({ url: 'https://app.example.com/time-entries?project_id=p%201&project_name=R%26D' });
  });

  it('opens the page in a new browsing context when the opener refuses', async () => {
    const windowOpen = vi.spyOn(window, 'open').mockReturnValue(null);
    const { result } = await started();
    act(() => void result.current.openInWebApp());
    expect(windowOpen).not.toHaveBeenCalled();
    await host.fail('plugin:opener|open_url', 'not allowed by scope');
    expect(windowOpen).toHaveBeenCalledWith('https://app.example.com/time-entries', '_blank', 'noopener');
  });

  it('opens from the page when there is no shell at all', async () => {
    delete window.__ZUNA_SHELL__;
    const windowOpen = vi.spyOn(window, 'open').mockReturnValue(null);
    const { result } = render();
    await act(() => result.current.openInWebApp());
    expect(windowOpen).toHaveBeenCalledWith('https://app.example.com/time-entries', '_blank', 'noopener');
  });
});

it('a change of language clears the status text and the install error, not the held update', async () => {
  const hook = await holding();
  act(() => void hook.result.current.checkForUpdate());
  act(() => void hook.result.current.installUpdate());
  await host.fail('plugin:updater|download_and_install');
  expect(hook.result.current.statusText).not.toBeNull();
  expect(hook.result.current.installError).not.toBeNull();
  hook.rerender({ lang: 'en', project: null });
  expect(hook.result.current).toMatchObject({ statusText: null, installError: null });
  expect(hook.result.current.heldUpdate?.rid).toBe(1);
  await host.fail('plugin:updater|check');
  expect(hook.result.current.statusText).toBe('Couldn’t check for updates.');
});
