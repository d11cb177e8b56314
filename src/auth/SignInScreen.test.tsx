// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator } from '../i18n';
import { SignInScreen, type SignInScreenProps } from './SignInScreen';
import type { SignInForm } from './useAuth';

const form = (overrides: Partial<SignInForm> = {}): SignInForm => ({
  email: 'a@b.c',
  password: 'p',
  twoFactorStep: false,
  code: '',
  rememberDevice: false,
  busy: false,
  setEmail: vi.fn(),
  setPassword: vi.fn(),
  setCode: vi.fn(),
  setRememberDevice: vi.fn(),
  ...overrides,
});

function show(overrides: Partial<SignInScreenProps> = {}) {
  const props: SignInScreenProps = {
    t: makeTranslator('en'),
    form: form(),
    apiUrl: 'https://api.example.com',
    mock: false,
    errorMessage: null,
    submitLogin: vi.fn(),
    submitTwoFactor: vi.fn(),
    leaveTwoFactor: vi.fn(),
    ...overrides,
  };
  render(<SignInScreen {...props} />);
  return props;
}

afterEach(cleanup);

describe('password step', () => {
  it.each([
    ['complete', {}, 'https://api.example.com', false, 'Sign in'],
    ['busy', { busy: true }, 'https://api.example.com', true, 'Signing in…'],
    ['no password', { password: '' }, 'https://api.example.com', true, 'Sign in'],
    ['blank e-mail counts as typed', { email: ' ' }, 'https://api.example.com', false, 'Sign in'],
    ['no base URL', {}, '', true, 'Sign in'],
  ])('%s', (_name, fields, apiUrl, disabled, label) => {
    show({ form: form(fields), apiUrl });
    const button = screen.getByRole('button', { name: label });
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('submits on Enter without reloading the page', () => {
    const props = show();
    const submitted = fireEvent.submit(screen.getByPlaceholderText('••••••••'));
    expect(props.submitLogin).toHaveBeenCalledTimes(1);
    expect(submitted).toBe(false);
  });

  it('shows the mock notice and the error line under the step', () => {
    show({ mock: true, errorMessage: 'Email or password is incorrect.' });
    const texts = [...document.querySelectorAll('.body > p')].map((p) => [p.className, p.textContent]);
    expect(texts.slice(-2)).toEqual([
      ['hint', '⚠️ Mock mode (no real zuna-api) — any sign-in works.'],
      ['error', 'Email or password is incorrect.'],
    ]);
  });
});

describe('two-factor step', () => {
  it('focuses the empty code field and keeps verify disabled until a code is typed', () => {
    show({ form: form({ twoFactorStep: true }) });
    const code = screen.getByPlaceholderText('123456');
    expect(document.activeElement).toBe(code);
    expect(code.getAttribute('autocomplete')).toBe('one-time-code');
    expect((screen.getByRole('button', { name: 'Verify' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('goes back without sending anything', () => {
    const props = show({ form: form({ twoFactorStep: true, code: '1' }) });
    fireEvent.click(screen.getByRole('button', { name: '← Back' }));
    expect(props.leaveTwoFactor).toHaveBeenCalledTimes(1);
    expect(props.submitTwoFactor).not.toHaveBeenCalled();
    expect(props.submitLogin).not.toHaveBeenCalled();
  });
});
