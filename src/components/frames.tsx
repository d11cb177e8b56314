import type { ReactNode, Ref } from 'react';
import type { Translator } from '../i18n';
import { Brand } from './marks';

export interface PopoverProps {
  /** The screen's root; its height is what the window is sized to. */
  rootRef?: Ref<HTMLElement>;
  children: ReactNode;
}

/** The outermost element of every screen. */
export function Popover({ rootRef, children }: PopoverProps) {
  return (
    <main className="popover" ref={rootRef}>
      {children}
    </main>
  );
}

export function Header({ children }: { children?: ReactNode }) {
  return (
    <header className="header">
      <Brand />
      {children}
    </header>
  );
}

export function LoadingScreen({ t, rootRef }: { t: Translator; rootRef?: Ref<HTMLElement> }) {
  return (
    <Popover rootRef={rootRef}>
      <Header />
      <div className="body">
        <p className="hint">{t('common.loading')}</p>
      </div>
    </Popover>
  );
}

export interface MainFrameProps {
  t: Translator;
  rootRef?: Ref<HTMLElement>;
  onOpenSettings: () => void;
  onSignOut: () => void;
  /** The mode switch, the body and the today section, in that order. */
  children: ReactNode;
}

export function MainFrame({ t, rootRef, onOpenSettings, onSignOut, children }: MainFrameProps) {
  return (
    <Popover rootRef={rootRef}>
      <Header>
        <div className="header-actions">
          <button type="button" className="iconbtn" aria-label={t('settings.open')} title={t('settings.open')} onClick={onOpenSettings}>
            ⚙
          </button>
          <button type="button" className="logout" onClick={onSignOut}>
            {t('main.logout')}
          </button>
        </div>
      </Header>
      {children}
    </Popover>
  );
}

export interface SettingsFrameProps {
  t: Translator;
  rootRef?: Ref<HTMLElement>;
  onBack: () => void;
  children?: ReactNode;
}

export function SettingsFrame({ t, rootRef, onBack, children }: SettingsFrameProps) {
  return (
    <Popover rootRef={rootRef}>
      <Header>
        <button type="button" className="logout" onClick={onBack}>
          {t('common.back')}
        </button>
      </Header>
      <div className="body">{children}</div>
    </Popover>
  );
}

/** The success and error lines, each only when it has a text. */
export function MessageLines({ success, error }: { success?: string | null; error?: string | null }) {
  return (
    <>
      {success ? <p className="success">{success}</p> : null}
      {error ? (
        <p className="error" role="alert">
          {error}
        </p>
      ) : null}
    </>
  );
}
