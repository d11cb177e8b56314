// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hasShell, listen, onWindowFocusChanged } from '../shell/bridge';
import { appUrlFor, createMockBackend, MOCK_DELAY_MS, MOCK_USER_ID, nativeBackend, onTrayAction, selectBackend, updateTray } from '.';
import { mockBackend } from './mockBackend';
import type { TimeEntryInput, TrayLabels } from './types';

interface Call {
  command: string;
  args: Record<string, unknown>;
}

/** A stand-in for the host's injected object that answers from a table. */
function installShell(answer: (call: Call) => unknown = () => null) {
  const calls: Call[] = [];
  window.__ZUNA_SHELL__ = {
    invoke: async (command, args) => {
      const call = { command, args };
      calls.push(call);
      const reply = answer(call);
      if (reply instanceof Error) throw reply.message;
      return reply;
    },
  };
  return calls;
}

afterEach(() => {
  delete window.__ZUNA_SHELL__;
});

describe('nativeBackend', () => {
  it('sends each operation as one command with exactly its arguments', async () => {
    const calls = installShell();
    const input: TimeEntryInput = {
      company_id: 'c',
      project_id: 'p',
      date: '2026-01-02',
      hours: 1.5,
      description: null,
      billable: true,
      client_uuid: 'u',
    };
    await nativeBackend.isAuthenticated(['https://a']);
    await nativeBackend.login(' https://api.example.com/ ', ' a@b.c ', ' pw ');
    await nativeBackend.verifyTwoFactor(' 123 ', true);
    await nativeBackend.logout();
    await nativeBackend.listProjects();
    await nativeBackend.createTimeEntry(input);
    await nativeBackend.listEntriesForDate('2026-01-02');
    expect(calls).toEqual([
      { command: 'zuna_is_authenticated', args: { allowedBaseUrls: ['https://a'] } },
      {
        command: 'zuna_login',
        args: {
          baseUrl: ' https://api.example.com/ ',
          appUrl: appUrlFor(' https://api.example.com/ '),
          email: ' a@b.c ',
          password: ' pw ',
        },
      },
      { command: 'zuna_verify_2fa', args: { code: ' 123 ', rememberDevice: true } },
      { command: 'zuna_logout', args: {} },
      { command: 'zuna_list_projects', args: {} },
      { command: 'zuna_create_time_entry', args: { input } },
      { command: 'zuna_list_entries_for_date', args: { date: '2026-01-02' } },
    ]);
    expect(calls[1].args.appUrl).toBe('https://app.example.com');
  });

  it('rejects with the host failure text unchanged', async () => {
    installShell(() => new Error('ongeldige inloggegevens'));
    await expect(nativeBackend.login('u', 'e', 'p')).rejects.toBe('ongeldige inloggegevens');
  });

  it('is chosen only when the shell object is present', () => {
    expect([hasShell(), selectBackend()]).toEqual([false, mockBackend]);
    installShell();
    expect([hasShell(), selectBackend()]).toEqual([true, nativeBackend]);
  });
});

describe('tray wrappers and events', () => {
  const labels: TrayLabels = { stop: 's', resume: 'r', recent_header: 'h', no_recent: 'n', show: 'w', quit: 'q' };

  it('send update_tray in the shell, swallow its failure, and do nothing without it', async () => {
    await expect(updateTray([], null, labels)).resolves.toBeUndefined();
    const calls = installShell(() => new Error('refused'));
    await expect(updateTray([{ id: 'p', name: 'P' }], null, labels)).resolves.toBeUndefined();
    expect(calls).toEqual([{ command: 'update_tray', args: { projects: [{ id: 'p', name: 'P' }], running: null, labels } }]);
  });

  it('deliver tray actions through dispatch until unsubscribed', async () => {
    const calls = installShell(({ command }) => (command === 'plugin:event|listen' ? 41 : null));
    const received: unknown[] = [];
    const unlisten = await onTrayAction((action) => received.push(action));
    const { handler } = calls[0].args as { handler: number };
    expect(calls[0]).toEqual({ command: 'plugin:event|listen', args: { event: 'tray-action', target: null, handler } });

    const payload = { action: 'start', project_id: 'p' };
    window.__ZUNA_SHELL__!.dispatch!(handler, { event: 'tray-action', id: 41, payload });
    unlisten();
    window.__ZUNA_SHELL__!.dispatch!(handler, { event: 'tray-action', id: 41, payload });
    expect(received).toEqual([payload]);
    expect(calls[1]).toEqual({ command: 'plugin:event|unlisten', args: { event: 'tray-action', eventId: 41 } });
  });

  it('resolve a no-op unsubscribe without the shell', async () => {
    const unlisten = await onTrayAction(() => undefined);
    expect(unlisten()).toBeUndefined();
  });

  it('drop the listener when the host refuses the subscription', async () => {
    installShell(() => new Error('not allowed'));
    await expect(listen('tray-action', () => undefined)).rejects.toBe('not allowed');
    expect((window.__ZUNA_SHELL__!.listeners as Map<number, unknown>).size).toBe(0);
  });

  it('report focus and blur of the main window', async () => {
    const calls = installShell(({ args }) => (args.event === 'window:focus' ? 1 : 2));
    const seen: boolean[] = [];
    await onWindowFocusChanged((focused) => seen.push(focused));
    expect(calls.map((call) => call.args.target)).toEqual(['main', 'main']);
    const [focusId, blurId] = calls.map((call) => call.args.handler as number);
    window.__ZUNA_SHELL__!.dispatch!(blurId, { event: 'window:blur', id: 2, payload: null });
    window.__ZUNA_SHELL__!.dispatch!(focusId, { event: 'window:focus', id: 1, payload: null });
    expect(seen).toEqual([false, true]);
  });
});

describe('mockBackend', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function settle<T>(promise: Promise<T>): Promise<T> {
    await vi.advanceTimersByTimeAsync(MOCK_DELAY_MS);
    return promise;
  }

  it('waits 250 ms before it answers a sign-in', async () => {
    const backend = createMockBackend();
    let done = false;
    const login = backend.login('https://api.x', 'e', 'p').then(() => (done = true));
    await vi.advanceTimersByTimeAsync(MOCK_DELAY_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await login;
    expect(done).toBe(true);
  });

  it('refuses an empty field with an error that reads "Error: …"', async () => {
    const backend = createMockBackend();
    const failure = await settle(backend.login('https://api.x', '', 'p').catch((error) => error));
    expect(String(failure)).toBe('Error: Vul API-URL, e-mail en wachtwoord in.');
  });

  it('answers "niet ingelogd" until signed in, then serves projects and entries', async () => {
    const backend = createMockBackend();
    expect(await backend.isAuthenticated(['https://api.x'])).toBe(false);
    expect(String(await settle(backend.listProjects().catch((e) => e)))).toBe('Error: niet ingelogd');

    expect(await settle(backend.login('https://api.x/', 'e', 'p'))).toEqual({
      requires_2fa: false,
      preferred_lang: 'nl',
      user_id: MOCK_USER_ID,
    });
    expect(await backend.isAuthenticated(['https://api.x'])).toBe(true);
    expect((await settle(backend.listProjects())).map((p) => p.name)).toEqual(['Zuna Timer', 'Interne tooling', 'Klant: Acme']);

    const input: TimeEntryInput = { company_id: 'c', project_id: 'p', date: '2026-03-04', hours: 1, description: null, billable: true };
    const created = await settle(backend.createTimeEntry(input));
    expect(created).toMatchObject({ ...input, user_id: MOCK_USER_ID, description: null });
    expect(created.id).toMatch(/^[0-9a-f-]{36}$/);
    await settle(backend.createTimeEntry({ ...input, date: '2026-03-05' }));
    expect(await settle(backend.listEntriesForDate('2026-03-04'))).toEqual([created]);
  });

  it('forgets a sign-in whose base URL is no longer accepted', async () => {
    const backend = createMockBackend();
    await settle(backend.login('https://api.old', 'e', 'p'));
    expect(await backend.isAuthenticated(['https://api.new'])).toBe(false);
    expect(await backend.isAuthenticated(['https://api.old'])).toBe(false);
  });

  it('signs out', async () => {
    const backend = createMockBackend();
    await settle(backend.login('https://api.x', 'e', 'p'));
    await backend.logout();
    expect(await backend.isAuthenticated(['https://api.x'])).toBe(false);
  });
});
