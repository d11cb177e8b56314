import { useCallback, useState } from 'react';
import { SignInScreen, storedUserId, useAuth } from './auth';
import { LoadingScreen, MainFrame, MessageLines, SettingsFrame } from './components';
import { showError } from './errors';
import { useDocumentLang, useLanguage } from './i18n';
import { useClearOnLanguageChange, useMessages } from './messages';
import { DescriptionField } from './projects/DescriptionField';
import { ProjectPicker } from './projects/ProjectPicker';
import { defaultDescription } from './projects/rules';
import { useProjects } from './projects/useProjects';
import { defaultApiUrl, hasShell, selectBackend } from './service';
import { TodaySection } from './today/TodaySection';
import { useToday } from './today/useToday';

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
      void projects.loadProjects();
      void today.loadToday();
    },
    onSessionEnd: () => {
      projects.resetForSignOut();
      today.clearToday();
    },
  });
  useDocumentLang(lang);
  useClearOnLanguageChange(lang, messages.clearMessages);

  const { signOut, generation, authState } = auth;
  const reportError = useCallback(
    (failure: unknown) => showError(failure, { t, setError: messages.setErrorMessage, signOut }),
    [t, messages.setErrorMessage, signOut],
  );

  const projects = useProjects({ listProjects: backend.listProjects, generation, showError: reportError, t });
  const today = useToday({ listEntriesForDate: backend.listEntriesForDate, generation, storedUserId });

  if (authState === null) return <LoadingScreen t={t} />;

  if (!authState) {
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

  if (view === 'settings') return <SettingsFrame t={t} onBack={() => setView('main')} />;

  return (
    <MainFrame t={t} onOpenSettings={() => setView('settings')} onSignOut={signOut}>
      <div className="body">
        <ProjectPicker
          t={t}
          groups={projects.groups}
          hasProjects={projects.projects.length > 0}
          selected={projects.selected}
          colorFor={projects.colorFor}
          open={projects.pickerOpen}
          disabled={false}
          wrapRef={projects.pickerWrapRef}
          onToggle={projects.togglePicker}
          onChoose={projects.choose}
        />
        <DescriptionField
          t={t}
          value={projects.description}
          defaultText={defaultDescription(projects.selected)}
          showLabel={false}
          onChange={projects.setDescription}
        />
        <MessageLines success={messages.successMessage} error={messages.errorMessage} />
        {mock ? <p className="hint">{t('mock.active')}</p> : null}
      </div>
      <TodaySection t={t} entries={today.entries} colorFor={projects.colorFor} projectLabel={projects.projectLabel} />
    </MainFrame>
  );
}
