import { useCallback, useEffect, useRef, useState } from 'react';
import { describeError, failureText } from '../errors';
import type { Translator } from '../i18n';
import { allowedBaseUrls, type LoginResult, type ServiceBackend } from '../service';
import { useLatest } from '../useLatest';
import { noteGeneration, raiseGeneration, type GenerationRef } from './generation';
import { removeUserId, saveUserId } from './userId';

/** null while the start-up check has not answered; then signed in or not. */
export type AuthState = boolean | null;

export interface AuthSteps {
  backend: ServiceBackend;
  apiUrl: string;
  t: Translator;
  setError: (message: string | null) => void;
  applyPreferredLang: (value: string | null | undefined) => void;
  resetToDetected: () => void;
  /** A confirmed session: restore the stopwatch, then load projects and today's entries. */
  onSessionStart: () => void;
  /** Sign-out: empty what belongs to the session (projects, today, picker, stopwatch, description). */
  onSessionEnd: () => void;
}

export interface SignInForm {
  email: string;
  password: string;
  twoFactorStep: boolean;
  code: string;
  rememberDevice: boolean;
  busy: boolean;
  setEmail: (value: string) => void;
  setPassword: (value: string) => void;
  setCode: (value: string) => void;
  setRememberDevice: (value: boolean) => void;
}

export interface Auth {
  authState: AuthState;
  generation: GenerationRef;
  form: SignInForm;
  submitLogin: () => Promise<void>;
  submitTwoFactor: () => Promise<void>;
  leaveTwoFactor: () => void;
  completeSignIn: (result: LoginResult) => void;
  signOut: () => Promise<void>;
}

export function useAuth(steps: AuthSteps): Auth {
  const latest = useLatest(steps);
  const generation = useRef(0);
  const [authState, setAuthState] = useState<AuthState>(null);
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [twoFactorStep, setTwoFactorStep] = useState(false);
  const [code, setCode] = useState('');
  const [rememberDevice, setRememberDevice] = useState(false);
  const [busy, setBusy] = useState(false);

  // Strict mode runs effects twice in development; the host must still see
  // one start-up check.
  const checkStarted = useRef(false);
  useEffect(() => {
    if (checkStarted.current) return;
    checkStarted.current = true;
    latest.current.backend.isAuthenticated(allowedBaseUrls()).then(
      (signedIn) => {
        setAuthState(signedIn);
        if (signedIn) latest.current.onSessionStart();
        else latest.current.resetToDetected();
      },
      // The host answers this check for any list; should it fail all the same,
      // the sign-in screen is more use than a loading screen that never ends.
      () => {
        setAuthState(false);
        latest.current.resetToDetected();
      },
    );
  }, [latest]);

  const completeSignIn = useCallback(
    (result: LoginResult) => {
      setPassword('');
      setCode('');
      setTwoFactorStep(false);
      saveUserId(result.user_id);
      setAuthState(true);
      latest.current.applyPreferredLang(result.preferred_lang);
      latest.current.onSessionStart();
    },
    [latest],
  );

  const runSignInStep = useCallback(
    async (request: () => Promise<LoginResult>, onResult: (result: LoginResult) => void) => {
      const stillCurrent = noteGeneration(generation);
      setBusy(true);
      latest.current.setError(null);
      try {
        const result = await request();
        if (stillCurrent()) onResult(result);
      } catch (failure) {
        // A failed sign-in never signs out, whatever its text says.
        if (stillCurrent()) latest.current.setError(describeError(failureText(failure), latest.current.t));
      } finally {
        setBusy(false);
      }
    },
    [latest],
  );

  const submitLogin = useCallback(
    () =>
      runSignInStep(
        () => latest.current.backend.login(latest.current.apiUrl.trim(), email.trim(), password),
        (result) => {
          if (!result.requires_2fa) return completeSignIn(result);
          setCode('');
          setTwoFactorStep(true);
        },
      ),
    [runSignInStep, latest, email, password, completeSignIn],
  );

  const submitTwoFactor = useCallback(
    () => runSignInStep(() => latest.current.backend.verifyTwoFactor(code.trim(), rememberDevice), completeSignIn),
    [runSignInStep, latest, code, rememberDevice, completeSignIn],
  );

  const leaveTwoFactor = useCallback(() => {
    setTwoFactorStep(false);
    setCode('');
  }, []);

  const signOut = useCallback(async () => {
    raiseGeneration(generation);
    const { backend, t, setError } = latest.current;
    try {
      await backend.logout();
    } catch (failure) {
      // The stored sign-in could not be removed: stay in the signed-in
      // screens and say why, rather than pretend the sign-out worked.
      setError(describeError(failureText(failure), t));
      return;
    }
    setAuthState(false);
    setEmail('');
    setPassword('');
    setCode('');
    setTwoFactorStep(false);
    latest.current.onSessionEnd();
    removeUserId();
    latest.current.resetToDetected();
  }, [latest]);

  return {
    authState,
    generation,
    form: { email, password, twoFactorStep, code, rememberDevice, busy, setEmail, setPassword, setCode, setRememberDevice },
    submitLogin,
    submitTwoFactor,
    leaveTwoFactor,
    completeSignIn,
    signOut,
  };
}
