// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator } from '../i18n';
import { allowedBaseUrls, type LoginResult, type ServiceBackend } from '../service';
import { noteGeneration, raiseGeneration } from './generation';
import { useAuth, type AuthSteps } from './useAuth';
import { storedUserId } from './userId';

interface Pending {
  operation: keyof ServiceBackend;
  args: unknown[];
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

/** A service whose every answer the test gives by hand, in any order. */
function scriptedBackend() {
  const pending: Pending[] = [];
  const operation =
    (name: keyof ServiceBackend) =>
    (...args: unknown[]) =>
      new Promise((resolve, reject) => pending.push({ operation: name, args, resolve, reject }));
  const backend = Object.fromEntries(
    (['isAuthenticated', 'login', 'verifyTwoFactor', 'logout', 'listProjects', 'createTimeEntry', 'listEntriesForDate'] as const).map(
      (name) => [name, operation(name)],
    ),
  ) as unknown as ServiceBackend;
  /** The oldest unanswered call of that operation. */
  const next = (name: keyof ServiceBackend) => {
    const index = pending.findIndex((call) => call.operation === name);
    if (index < 0) throw new Error(`no pending ${name}`);
    return pending.splice(index, 1)[0];
  };
  return { backend, pending, next };
}

const signedIn = (overrides: Partial<LoginResult> = {}): LoginResult => ({
  requires_2fa: false,
  preferred_lang: 'nl',
  user_id: 'user-1',
  ...overrides,
});

function setup(startUp: boolean | Error = false) {
  const service = scriptedBackend();
  const errors: Array<string | null> = [];
  const steps: AuthSteps = {
    backend: service.backend,
    apiUrl: ' https://api.example.com/ ',
    t: makeTranslator('nl'),
    setError: (message) => errors.push(message),
    applyPreferredLang: vi.fn(),
    resetToDetected: vi.fn(),
    onSessionStart: vi.fn(),
    onSessionEnd: vi.fn(),
  };
  const hook = renderHook(() => useAuth(steps), { wrapper: StrictMode });
  const answerStartUp = async () => {
    const check = service.next('isAuthenticated');
    await act(async () => (startUp instanceof Error ? check.reject(startUp.message) : check.resolve(startUp)));
    return check;
  };
  const typeCredentials = (email: string, password: string) =>
    act(() => {
      hook.result.current.form.setEmail(email);
      hook.result.current.form.setPassword(password);
    });
  return { ...service, steps, errors, hook, answerStartUp, typeCredentials, auth: () => hook.result.current };
}

afterEach(() => localStorage.clear());

describe('start-up check', () => {
  it('asks once, even in strict mode, with the accepted base URLs', async () => {
    const { pending, auth, answerStartUp, steps } = setup(true);
    expect(pending.map((call) => [call.operation, call.args])).toEqual([['isAuthenticated', [allowedBaseUrls()]]]);
    expect(auth().authState).toBeNull();
    await answerStartUp();
    expect(auth().authState).toBe(true);
    expect(steps.onSessionStart).toHaveBeenCalledTimes(1);
    expect(steps.resetToDetected).not.toHaveBeenCalled();
  });

  it.each([
    ['answers false', false],
    ['fails', new Error('keychain-fout: vergrendeld')],
  ])('signs out and follows the browser language when it %s; the stored user id stays', async (_name, answer) => {
    localStorage.setItem('zuna-timer.user-id', 'user-1');
    const { auth, answerStartUp, steps } = setup(answer);
    await answerStartUp();
    expect(auth().authState).toBe(false);
    expect(steps.resetToDetected).toHaveBeenCalledTimes(1);
    expect(steps.onSessionStart).not.toHaveBeenCalled();
    expect(storedUserId()).toBe('user-1');
  });
});

describe('password and two-factor steps', () => {
  it('sends the trimmed e-mail and base URL with the password as typed', async () => {
    const { auth, answerStartUp, typeCredentials, next } = setup();
    await answerStartUp();
    await typeCredentials('  jan@example.com ', ' geheim ');
    act(() => void auth().submitLogin());
    expect(auth().form.busy).toBe(true);
    const login = next('login');
    expect(login.args).toEqual(['https://api.example.com/', 'jan@example.com', ' geheim ']);
    await act(async () => login.resolve(signedIn()));
    expect(auth().form.busy).toBe(false);
  });

  it('completes a sign-in: clears the secrets, keeps the e-mail, stores the user, applies the language', async () => {
    const { auth, answerStartUp, typeCredentials, next, steps } = setup();
    await answerStartUp();
    await typeCredentials('jan@example.com', 'geheim');
    act(() => void auth().submitLogin());
    await act(async () => next('login').resolve(signedIn({ preferred_lang: 'EN' })));
    expect(auth().authState).toBe(true);
    expect([auth().form.email, auth().form.password, auth().form.twoFactorStep]).toEqual(['jan@example.com', '', false]);
    expect(storedUserId()).toBe('user-1');
    expect(steps.applyPreferredLang).toHaveBeenCalledWith('EN');
    expect(steps.onSessionStart).toHaveBeenCalledTimes(1);
  });

  it('deletes the stored user id when the result has none', async () => {
    localStorage.setItem('zuna-timer.user-id', 'old-user');
    const { auth, answerStartUp, typeCredentials, next } = setup();
    await answerStartUp();
    await typeCredentials('a@b.c', 'p');
    act(() => void auth().submitLogin());
    await act(async () => next('login').resolve(signedIn({ user_id: null })));
    expect(storedUserId()).toBeNull();
  });

  it('shows a failure without signing out, keeping what was typed', async () => {
    const { auth, answerStartUp, typeCredentials, next, errors, pending } = setup();
    await answerStartUp();
    await typeCredentials('a@b.c', 'fout');
    act(() => void auth().submitLogin());
    await act(async () => next('login').reject('niet ingelogd'));
    expect(errors).toEqual([null, 'Niet ingelogd.']);
    expect(pending).toEqual([]);
    expect([auth().authState, auth().form.email, auth().form.password, auth().form.busy]).toEqual([false, 'a@b.c', 'fout', false]);
  });

  it('asks for a code, retries after a failed code, goes back and signs in again', async () => {
    const { auth, answerStartUp, typeCredentials, next, errors } = setup();
    await answerStartUp();
    await typeCredentials('a@b.c', 'geheim');
    act(() => void auth().submitLogin());
    await act(async () => next('login').resolve(signedIn({ requires_2fa: true })));
    expect([auth().authState, auth().form.twoFactorStep, auth().form.code]).toEqual([false, true, '']);

    act(() => {
      auth().form.setCode(' 123456 ');
      auth().form.setRememberDevice(true);
    });
    act(() => void auth().submitTwoFactor());
    const verify = next('verifyTwoFactor');
    expect(verify.args).toEqual(['123456', true]);
    await act(async () => verify.reject('Geen actieve login-sessie'));
    expect(errors.at(-1)).toBe('Geen actieve login-sessie — begin opnieuw.');
    expect(auth().form.twoFactorStep).toBe(true);

    act(() => auth().leaveTwoFactor());
    expect([auth().form.twoFactorStep, auth().form.code, auth().form.password]).toEqual([false, '', 'geheim']);
    act(() => void auth().submitLogin());
    expect(next('login').args).toEqual(['https://api.example.com/', 'a@b.c', 'geheim']);
  });

  it('completes a two-factor check whatever requires_2fa says', async () => {
    const { auth, answerStartUp, typeCredentials, next } = setup();
    await answerStartUp();
    await typeCredentials('a@b.c', 'geheim');
    act(() => void auth().submitLogin());
    await act(async () => next('login').resolve(signedIn({ requires_2fa: true })));
    act(() => auth().form.setCode('1'));
    act(() => void auth().submitTwoFactor());
    await act(async () => next('verifyTwoFactor').resolve(signedIn({ requires_2fa: true })));
    expect(auth().authState).toBe(true);
  });
});

describe('sign-out and the generation rule', () => {
  async function signedInSetup() {
    const context = setup(true);
    await context.answerStartUp();
    return context;
  }

  it('empties the session once the host has signed out', async () => {
    localStorage.setItem('zuna-timer.user-id', 'user-1');
    const { auth, next, steps, typeCredentials } = await signedInSetup();
    await typeCredentials('a@b.c', '');
    const generation = auth().generation.current;
    act(() => void auth().signOut());
    expect(auth().generation.current).toBe(generation + 1);
    expect(auth().authState).toBe(true);
    await act(async () => next('logout').resolve(null));
    expect([auth().authState, auth().form.email]).toEqual([false, '']);
    expect(steps.onSessionEnd).toHaveBeenCalledTimes(1);
    expect(steps.resetToDetected).toHaveBeenCalledTimes(1);
    expect(storedUserId()).toBeNull();
  });

  it('stays signed in and says why when the host cannot sign out', async () => {
    const { auth, next, steps, errors } = await signedInSetup();
    act(() => void auth().signOut());
    await act(async () => next('logout').reject('keychain-fout: geweigerd'));
    expect(auth().authState).toBe(true);
    expect(errors.at(-1)).toBe('Keychain-fout: geweigerd');
    expect(steps.onSessionEnd).not.toHaveBeenCalled();
  });

  it('drops a sign-in reply that arrives after a sign-out', async () => {
    const { auth, answerStartUp, typeCredentials, next, steps, errors } = setup();
    await answerStartUp();
    await typeCredentials('a@b.c', 'geheim');
    act(() => void auth().submitLogin());
    const login = next('login');
    act(() => void auth().signOut());
    await act(async () => next('logout').resolve(null));
    await act(async () => login.resolve(signedIn()));
    expect(auth().authState).toBe(false);
    expect(steps.onSessionStart).not.toHaveBeenCalled();
    expect(auth().form.busy).toBe(false);
    expect(errors).toEqual([null]);
  });

  it('lets waiting work tell a reply of an earlier session from a current one', () => {
    const generation = { current: 0 };
    const before = noteGeneration(generation);
    expect(before()).toBe(true);
    raiseGeneration(generation);
    const after = noteGeneration(generation);
    expect([before(), after()]).toEqual([false, true]);
  });
});
