// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator } from '../i18n';
import type { UpdateHandle } from '../shell/bridge';
import { SettingsBody } from './SettingsBody';
import { UpdateNotice } from './UpdateNotice';
import type { InstallState } from './updates';
import type { Settings } from './useSettings';

afterEach(cleanup);

const t = makeTranslator('nl');
const update: UpdateHandle = { rid: 1, currentVersion: '1.0.2', version: '1.1.0' };

function settings(overrides: Partial<Settings> = {}): Settings {
  return {
    version: '',
    launchAtLogin: false,
    statusText: null,
    heldUpdate: null,
    installState: 'idle',
    installError: null,
    currentAppUrl: 'https://app.example.com',
    openInWebApp: vi.fn(async () => undefined),
    setLaunchAtLogin: vi.fn(async () => undefined),
    checkForUpdate: vi.fn(async () => undefined),
    installUpdate: vi.fn(async () => undefined),
    ...overrides,
  };
}

describe('UpdateNotice', () => {
  it('shows nothing while no update is held', () => {
    const { container } = render(<UpdateNotice t={t} settings={settings()} />);
    expect(container.textContent).toBe('');
  });

  it.each<[InstallState, string, boolean]>([
    ['idle', 'Versie 1.1.0 is beschikbaar. Nu installeren', true],
    ['installing', 'Versie 1.1.0 wordt geïnstalleerd…', false],
    ['installed', "Versie 1.1.0 is geïnstalleerd. Sluit Zuna Timer af en start 'm opnieuw.", false],
  ])('in install state %s reads "%s"', (installState, text, offersInstall) => {
    const state = settings({ heldUpdate: update, installState });
    render(<UpdateNotice t={t} settings={state} />);
    expect(document.querySelector('p.hint')?.textContent).toBe(text);
    expect(screen.queryAllByRole('button', { name: 'Nu installeren' })).toHaveLength(offersInstall ? 1 : 0);
  });

  it('installs from its link and shows the install error below', () => {
    const state = settings({ heldUpdate: update, installError: 'Installeren is niet gelukt. Probeer het later opnieuw.' });
    render(<UpdateNotice t={t} settings={state} />);
    fireEvent.click(screen.getByRole('button', { name: 'Nu installeren' }));
    expect(state.installUpdate).toHaveBeenCalledOnce();
    expect(screen.getByRole('alert').textContent).toBe('Installeren is niet gelukt. Probeer het later opnieuw.');
  });
});

describe('SettingsBody', () => {
  const rows = () => [...document.querySelectorAll('.settings-row')].map((row) => [...row.children].map((cell) => cell.textContent));

  it('shows the web application without its scheme but with its path, and the version only when known', () => {
    const { rerender } = render(
      <SettingsBody t={t} settings={settings({ currentAppUrl: 'http://localhost:8080/zuna' })} onSignOut={() => undefined} />,
    );
    expect(rows()).toEqual([['Verbonden met', 'localhost:8080/zuna']]);
    rerender(<SettingsBody t={t} settings={settings({ version: '1.0.2' })} onSignOut={() => undefined} />);
    expect(rows()).toEqual([
      ['Verbonden met', 'app.example.com'],
      ['Versie', '1.0.2'],
    ]);
  });

  it.each<[InstallState, boolean]>([
    ['idle', false],
    ['installing', true],
    ['installed', true],
  ])('the check button in install state %s is disabled: %s', (installState, disabled) => {
    render(<SettingsBody t={t} settings={settings({ installState })} onSignOut={() => undefined} />);
    expect(screen.getByRole<HTMLButtonElement>('button', { name: 'Controleren op updates' }).disabled).toBe(disabled);
  });

  it('hands the box’s new state to setLaunchAtLogin and keeps showing the current one', () => {
    const state = settings({ launchAtLogin: false });
    render(<SettingsBody t={t} settings={state} onSignOut={() => undefined} />);
    const box = screen.getByRole<HTMLInputElement>('checkbox', { name: 'Starten bij inloggen' });
    fireEvent.click(box);
    expect(state.setLaunchAtLogin).toHaveBeenCalledWith(true);
    expect(box.checked).toBe(false);
  });

  it('orders its pieces as the view lists them', () => {
    const state = settings({ statusText: 'Je hebt de nieuwste versie.', heldUpdate: update, version: '1.0.2' });
    const onSignOut = vi.fn();
    const { container } = render(<SettingsBody t={t} settings={state} onSignOut={onSignOut} />);
    const pieces = [...container.children].map((child) => child.textContent);
    expect(pieces).toEqual([
      'Openen in Zuna ↗',
      'Starten bij inloggen',
      'Controleren op updates',
      'Je hebt de nieuwste versie.',
      'Versie 1.1.0 is beschikbaar. Nu installeren',
      'Verbonden metapp.example.comVersie1.0.2',
      'Uitloggen',
    ]);
    fireEvent.click(screen.getByRole('button', { name: 'Uitloggen' }));
    fireEvent.click(screen.getByRole('button', { name: 'Openen in Zuna ↗' }));
    expect(onSignOut).toHaveBeenCalledOnce();
    expect(state.openInWebApp).toHaveBeenCalledOnce();
  });
});
