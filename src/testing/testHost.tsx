// A stand-in for the native host behind the shell object, for tests that
// render the whole App in the test DOM: it answers the page's commands in
// process, keeps what the page sent, and delivers host events.
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { expect, vi } from 'vitest';
import { App } from '../App';
import type { LoginResult, Project, TimeEntryInput } from '../service';
import { shellOperationAnswers, type Subscription } from './shellAnswers';

// Replies, renders and the stopwatch's one-second redraw all take longer on
// a loaded machine; every wait of these tests may take this long.
configure({ asyncUtilTimeout: 5000 });

export const TEST_USER_ID = 'user-1';

export const TEST_PROJECTS: Project[] = [
  { id: 'p-timer', company_id: 'c-1', company_name: 'Zuna Works', name: 'Zuna Timer', color: '#2563EB', default_description: 'Development' },
  { id: 'p-tools', company_id: 'c-1', company_name: 'Zuna Works', name: 'Interne tooling', color: '#16A34A', default_description: null },
];

/** Answers one command: a value, a promise of one, or a thrown failure text. */
export type Handler = (args: Record<string, unknown>) => unknown;

export interface TestHost {
  signedIn: boolean;
  /** What the password step answers; the code step answers it with `requires_2fa` off. */
  loginResult: LoginResult;
  /**
   * Every entry booked, in order. As the service does, a create request with
   * a client_uuid it has booked before is answered with that booking.
   */
  posts: TimeEntryInput[];
  /** Every command with its arguments, in order. */
  calls: Array<{ command: string; args: Record<string, unknown> }>;
  /** The answers, by command; a test replaces one to make it fail or wait. */
  handlers: Record<string, Handler>;
  /** Delivers a host event to the page's listeners of that name. */
  emit(event: string, payload: unknown): void;
  sent(command: string): Array<Record<string, unknown>>;
}

export function installTestHost(options: { signedIn?: boolean } = {}): TestHost {
  const listeners: Subscription[] = [];
  const requireSignIn = () => {
    if (!host.signedIn) throw 'niet ingelogd — geen token in de keychain';
  };
  const host: TestHost = {
    signedIn: options.signedIn ?? true,
    loginResult: { requires_2fa: false, preferred_lang: 'en', user_id: TEST_USER_ID },
    posts: [],
    calls: [],
    handlers: {
      zuna_is_authenticated: () => host.signedIn,
      zuna_login: () => {
        if (!host.loginResult.requires_2fa) host.signedIn = true;
        return host.loginResult;
      },
      zuna_verify_2fa: () => {
        host.signedIn = true;
        return { ...host.loginResult, requires_2fa: false };
      },
      zuna_logout: () => {
        host.signedIn = false;
        return null;
      },
      zuna_list_projects: () => {
        requireSignIn();
        return TEST_PROJECTS;
      },
      zuna_create_time_entry: ({ input }) => {
        requireSignIn();
        const entry = input as TimeEntryInput;
        const known = host.posts.findIndex((booked) => entry.client_uuid !== undefined && booked.client_uuid === entry.client_uuid);
        const index = known >= 0 ? known : host.posts.push(entry) - 1;
        return { ...host.posts[index], id: `e-${index + 1}`, user_id: TEST_USER_ID };
      },
      zuna_list_entries_for_date: () => {
        requireSignIn();
        return [];
      },
      update_tray: () => null,
      set_popover_height: () => null,
      hide_window: () => null,
      ...shellOperationAnswers(listeners),
    },
    emit(event, payload) {
      const shell = window.__ZUNA_SHELL__!;
      for (const listener of listeners.filter((l) => l.event === event)) {
        shell.dispatch!(listener.handler, { event, id: 1, payload });
      }
    },
    sent: (command) => host.calls.filter((call) => call.command === command).map((call) => call.args),
  };
  window.__ZUNA_SHELL__ = {
    invoke: async (command, args) => {
      host.calls.push({ command, args });
      const handler = host.handlers[command];
      if (!handler) throw `unknown command ${command}`;
      return handler(args);
    },
  };
  return host;
}

export function removeTestHost(): void {
  cleanup();
  delete window.__ZUNA_SHELL__;
}

function renderPage(): void {
  render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

/** Renders the page as the host shows it and waits until the start-up check has been answered. */
export async function renderApp(): Promise<void> {
  renderPage();
  await waitFor(() => expect(document.querySelector('.login-form, .popbtn')).not.toBeNull());
}

/**
 * With the page's timers faked: lets every answer of the host and the
 * renders that follow run, without moving the clock. Work due now runs too:
 * the test DOM announces each storage write with a timer of no delay.
 */
export async function settle(): Promise<void> {
  for (let round = 0; round < 20; round += 1) await act(async () => vi.advanceTimersByTime(0));
}

/** Renders the page with its timers faked (waitFor would wait forever) and lets it settle. */
export async function renderAppSettled(): Promise<void> {
  renderPage();
  await settle();
}

/** The main screen once the project list has arrived: the picker names a listed project. */
export async function waitForMainScreen(): Promise<void> {
  const names = TEST_PROJECTS.map((project) => project.name);
  await waitFor(() => expect(names).toContain(document.querySelector('.popbtn-name')?.textContent));
}

export async function signIn(email = 'me@example.com', password = 'secret'): Promise<void> {
  fireEvent.change(document.querySelector('input[name="username"]')!, { target: { value: email } });
  fireEvent.change(document.querySelector('input[name="password"]')!, { target: { value: password } });
  fireEvent.submit(document.querySelector('form.login-form')!);
}

export async function signOut(): Promise<void> {
  fireEvent.click(screen.getByRole('button', { name: 'sign out' }));
  await waitFor(() => expect(document.querySelector('.login-form')).not.toBeNull());
}

export const clockText = () => document.querySelector('.timer .time')?.textContent;
