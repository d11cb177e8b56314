import { useState } from 'react';
import { SignInScreen, useAuth } from './auth';
import { LoadingScreen, MainFrame, MessageLines, SettingsFrame } from './components';
import { useDocumentLang, useLanguage } from './i18n';
import { useClearOnLanguageChange, useMessages } from './messages';
import { defaultApiUrl, hasShell, selectBackend } from './service';
import { SettingsBody, UpdateNotice, useSettings } from './settings';

export type View = 'main' | 'settings';

/**
 * The popover's one component: it owns the state, calls one hook per concern
 * and picks the screen. The order of the hooks is the order of the start-up
 * work that reaches the host.
 */
export function App() {
  const [backend] = useState(selectBackend);
  const [mock] = useState(() => !hasShell());
  const apiUrl = defaultApiUrl;
  const { lang, t, applyPreferredLang, resetToDetected } = useLanguage();
  const messages = useMessages();
  const [view, setView] = useState<View>('main');

  // useAuth always calls the steps of the latest render, so these may use
  // hooks declared below it; it comes first because its start-up check is
  // the first request the host must see.
  const auth = useAuth({
    backend,
    apiUrl,
    t,
    setError: messages.setErrorMessage,
    applyPreferredLang,
    resetToDetected,
    onSessionStart: () => {
      /* restore the stopwatch, then load projects and today's entries */
    },
    onSessionEnd: () => {
      /* empty projects, today's entries, picker, stopwatch and description */
    },
  });
  useDocumentLang(lang);
  useClearOnLanguageChange(lang, messages.clearMessages);
  const settings = useSettings({ apiUrl, selectedProject: null, lang, t });

  const { signOut } = auth;

  if (auth.authState === null) return <LoadingScreen t={t} />;

  if (!auth.authState) {
    return (
      <SignInScreen
        t={t}
        form={auth.form}
        apiUrl={apiUrl}
        mock={mock}
        errorMessage={messages.errorMessage}
        submitLogin={auth.submitLogin}
        submitTwoFactor={auth.submitTwoFactor}
        leaveTwoFactor={auth.leaveTwoFactor}
      />
    );
  }

  if (view === 'settings') {
    return (
      <SettingsFrame t={t} onBack={() => setView('main')}>
        <SettingsBody t={t} settings={settings} onSignOut={signOut} />
      </SettingsFrame>
    );
  }

  return (
    <MainFrame t={t} onOpenSettings={() => setView('settings')} onSignOut={signOut}>
      <div className="body">
        <MessageLines success={messages.successMessage} error={messages.errorMessage} />
        {mock ? <p className="hint">{t('mock.active')}</p> : null}
        <UpdateNotice t={t} settings={settings} />
      </div>
    </MainFrame>
  );
}
