import type { FormEvent, InputHTMLAttributes, Ref } from 'react';
import { Header, MessageLines, Popover } from '../components';
import type { Translator } from '../i18n';
import type { SignInForm } from './useAuth';

export interface SignInScreenProps {
  t: Translator;
  rootRef?: Ref<HTMLElement>;
  form: SignInForm;
  apiUrl: string;
  mock: boolean;
  errorMessage: string | null;
  submitLogin: () => void;
  submitTwoFactor: () => void;
  leaveTwoFactor: () => void;
}

/** A captioned text input of the sign-in forms. */
function Field({ caption, ...input }: { caption: string } & InputHTMLAttributes<HTMLInputElement>) {
  return (
    <label className="field">
      <span>{caption}</span>
      <input className="input" {...input} />
    </label>
  );
}

function onSubmit(step: () => void) {
  return (event: FormEvent) => {
    event.preventDefault();
    step();
  };
}

function PasswordStep({ t, form, apiUrl, submitLogin }: SignInScreenProps) {
  const incomplete = form.email === '' || form.password === '' || apiUrl === '';
  return (
    <>
      <p className="hint">{t('login.intro')}</p>
      <form className="login-form" onSubmit={onSubmit(submitLogin)}>
        <Field
          caption={t('login.email')}
          type="email"
          name="username"
          autoComplete="username"
          autoCapitalize="off"
          spellCheck={false}
          placeholder={t('login.emailPlaceholder')}
          value={form.email}
          onChange={(event) => form.setEmail(event.target.value)}
        />
        <Field
          caption={t('login.password')}
          type="password"
          name="password"
          autoComplete="current-password"
          placeholder="••••••••"
          value={form.password}
          onChange={(event) => form.setPassword(event.target.value)}
        />
        <button type="submit" className="btn-primary" disabled={form.busy || incomplete}>
          {form.busy ? t('login.submitting') : t('login.submit')}
        </button>
      </form>
    </>
  );
}

function TwoFactorStep({ t, form, submitTwoFactor, leaveTwoFactor }: SignInScreenProps) {
  return (
    <>
      <p className="hint">{t('login.twoFactorIntro')}</p>
      <form className="login-form" onSubmit={onSubmit(submitTwoFactor)}>
        <Field
          caption={t('login.twoFactorCode')}
          name="one-time-code"
          autoComplete="one-time-code"
          inputMode="numeric"
          autoFocus
          placeholder="123456"
          value={form.code}
          onChange={(event) => form.setCode(event.target.value)}
        />
        <label className="checkbox">
          <input
            type="checkbox"
            checked={form.rememberDevice}
            onChange={(event) => form.setRememberDevice(event.target.checked)}
          />
          {t('login.rememberDevice')}
        </label>
        <button type="submit" className="btn-primary" disabled={form.busy || form.code === ''}>
          {form.busy ? t('login.verifying') : t('login.verify')}
        </button>
      </form>
      <button type="button" className="link" onClick={leaveTwoFactor}>
        {t('common.back')}
      </button>
    </>
  );
}

export function SignInScreen(props: SignInScreenProps) {
  const { t, rootRef, form, mock, errorMessage } = props;
  return (
    <Popover rootRef={rootRef}>
      <Header />
      <div className="body">
        {form.twoFactorStep ? <TwoFactorStep {...props} /> : <PasswordStep {...props} />}
        {mock ? <p className="hint">{t('login.mockNotice')}</p> : null}
        <MessageLines error={errorMessage} />
      </div>
    </Popover>
  );
}
