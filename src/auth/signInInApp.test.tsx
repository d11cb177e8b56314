// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadRunning, RUNNING_KEY } from '../stopwatch/runningRecord';
import {
  clockText,
  installTestHost,
  removeTestHost,
  renderApp,
  signIn,
  signOut,
  TEST_PROJECTS,
  TEST_USER_ID,
  waitForMainScreen,
  type TestHost,
} from '../testing/testHost';

const at = (time: string) => new Date(`2026-03-02T${time}`).getTime();
const field = (name: string) => document.querySelector<HTMLInputElement>(`input[name="${name}"]`);
const errorLine = () => document.querySelector('.error')?.textContent;

let host: TestHost;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'], now: at('10:00:00') });
});

afterEach(() => {
  removeTestHost();
  vi.useRealTimers();
  localStorage.clear();
});

describe('a stopwatch left running at sign-out', () => {
  it.each([
    { who: 'the same user', userId: TEST_USER_ID, restored: true },
    { who: 'a user the service did not name', userId: null, restored: true },
    { who: 'another user', userId: 'user-2', restored: false },
  ])('is restored for $who: $restored', async ({ userId, restored }) => {
    host = installTestHost({ signedIn: false });
    await renderApp();
    signIn();
    await waitForMainScreen();
    fireEvent.click(screen.getByRole('button', { name: /Zuna Timer/ }));
    fireEvent.click(screen.getByRole('option', { name: /Interne tooling/ }));
    fireEvent.click(screen.getByRole('button', { name: /Start$/ }));
    await waitFor(() => expect(document.querySelector('.timer.running')).not.toBeNull());
    vi.setSystemTime(at('10:05:00'));

    await signOut();
    host.loginResult = { ...host.loginResult, user_id: userId };
    signIn();
    await waitForMainScreen();

    if (restored) {
      await waitFor(() => expect(clockText()).toBe('00:05:00'));
      expect(document.querySelector('.timer.running')).not.toBeNull();
      expect(document.querySelector('.popbtn-name')!.textContent).toBe(TEST_PROJECTS[1].name);
      expect(loadRunning()).toMatchObject({ projectId: TEST_PROJECTS[1].id, startedAt: at('10:00:00') });
    } else {
      expect(clockText()).toBe('00:00:00');
      expect(screen.getByRole('button', { name: /Start$/ })).toBeTruthy();
      expect(localStorage.getItem(RUNNING_KEY)).toBeNull();
    }
  });
});

describe('a network failure during sign-in', () => {
  /** The command fails once as a dropped connection would, then answers as before. */
  const failOnce = (h: TestHost, command: string) => {
    const answer = h.handlers[command];
    h.handlers[command] = () => {
      h.handlers[command] = answer;
      throw 'netwerkfout: verbinding verbroken';
    };
  };
  const submitCode = () => {
    fireEvent.change(field('one-time-code')!, { target: { value: '123456' } });
    fireEvent.submit(document.querySelector('form.login-form')!);
  };

  it.each([
    { step: 'password', command: 'zuna_login', twoFactor: false },
    { step: 'code', command: 'zuna_verify_2fa', twoFactor: true },
  ])('at the $step step shows the network error and keeps the step for another try', async ({ command, twoFactor }) => {
    host = installTestHost({ signedIn: false });
    host.loginResult = { ...host.loginResult, requires_2fa: twoFactor };
    failOnce(host, command);
    await renderApp();
    signIn();
    if (twoFactor) {
      await waitFor(() => expect(field('one-time-code')).not.toBeNull());
      submitCode();
    }

    await waitFor(() => expect(errorLine()).toBe('Network error — can’t reach Zuna. verbinding verbroken'));
    if (twoFactor) {
      // The host keeps the pending sign-in, so the step stays for another code.
      expect(field('one-time-code')).not.toBeNull();
      submitCode();
    } else {
      expect(field('username')!.value).toBe('me@example.com');
      expect(field('password')!.value).toBe('secret');
      fireEvent.submit(document.querySelector('form.login-form')!);
    }
    await waitForMainScreen();
    expect(host.sent(command)).toHaveLength(2);
    expect(host.sent('zuna_login')).toHaveLength(twoFactor ? 1 : 2);
  });
});
