import { useCallback, useState } from 'react';
import { SignInScreen, storedUserId, useAuth } from './auth';
import { LoadingScreen, MainFrame, MessageLines, SettingsFrame } from './components';
import { describeError, showError } from './errors';
import { useDocumentLang, useLanguage } from './i18n';
import { useClearOnLanguageChange, useMessages } from './messages';
import { DescriptionField } from './projects/DescriptionField';
import { ProjectPicker } from './projects/ProjectPicker';
import { defaultDescription } from './projects/rules';
import { useProjects } from './projects/useProjects';
import { QueueView } from './queue/QueueView';
import { useQueue } from './queue/useQueue';
import { ManualBlock, ModeSwitch } from './registration/ManualBlock';
import { useRegistration, type Mode } from './registration/useRegistration';
import { defaultApiUrl, hasShell, selectBackend } from './service';
import { SettingsBody, UpdateNotice, useSettings } from './settings';
import { isRunning } from './stopwatch/stopwatchRules';
import { LiveTimerBlock } from './stopwatch/TimerBlock';
import { useStopwatch } from './stopwatch/useStopwatch';
import { TodaySection } from './today/TodaySection';
import { useToday } from './today/useToday';
import { useTraySync } from './traySync/useTraySync';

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
  const [mode, setMode] = useState<Mode>('timer');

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
      stopwatch.restoreRunning();
      void projects.loadProjects();
      void today.loadToday();
    },
    onSessionEnd: () => {
      projects.resetForSignOut();
      today.clearToday();
      stopwatch.resetStopwatch();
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
  const stopwatch = useStopwatch({
    authState,
    selectedProjectId: projects.selectedProjectId,
    setSelectedProjectId: projects.setSelectedProjectId,
    description: projects.description,
    setDescription: projects.setDescription,
    pushRecent: projects.pushRecent,
    onStart: () => {
      setMode('timer');
      messages.clearMessages();
    },
    onNoProject: () => messages.setErrorMessage(t('error.chooseProject')),
  });
  const queue = useQueue({ authState, backend, generation, showError: reportError, loadToday: today.loadToday });
  const registration = useRegistration({
    backend,
    generation,
    t,
    lang,
    setMode,
    selected: projects.selected,
    description: projects.description,
    setDescription: projects.setDescription,
    pushRecent: projects.pushRecent,
    stopwatch,
    setSuccess: messages.setSuccessMessage,
    setError: messages.setErrorMessage,
    clearMessages: messages.clearMessages,
    showError: reportError,
    refreshQueueView: queue.refreshQueueView,
    flushQueue: queue.flushQueue,
    loadToday: today.loadToday,
  });
  const rootRef = useTraySync({
    authState,
    view,
    t,
    sw: stopwatch.sw,
    dayEnds: stopwatch.dayEnds,
    selectedProjectId: projects.selectedProjectId,
    selected: projects.selected,
    projects: projects.projects,
    recents: projects.recents,
    pickerOpen: projects.pickerOpen,
    isSending: registration.isSending,
    stopAndRegister: registration.stopAndRegister,
    resume: stopwatch.resume,
    startProject: stopwatch.startProject,
    loadProjects: projects.loadProjects,
    loadToday: today.loadToday,
  });
  // Last, so its start-up questions reach the host after everything above.
  const settings = useSettings({ apiUrl, selectedProject: projects.selected, lang, t });

  if (authState === null) return <LoadingScreen t={t} rootRef={rootRef} />;

  if (!authState) {
    return (
      <SignInScreen
        t={t}
        rootRef={rootRef}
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
      <SettingsFrame t={t} rootRef={rootRef} onBack={() => setView('main')}>
        <SettingsBody t={t} settings={settings} onSignOut={signOut} />
      </SettingsFrame>
    );
  }

  const { sw } = stopwatch;
  const { submitting } = registration;
  return (
    <MainFrame t={t} rootRef={rootRef} onOpenSettings={() => setView('settings')} onSignOut={signOut}>
      <ModeSwitch t={t} mode={mode} onChange={setMode} />
      <div className="body">
        <ProjectPicker
          t={t}
          groups={projects.groups}
          hasProjects={projects.projects.length > 0}
          selected={projects.selected}
          colorFor={projects.colorFor}
          open={projects.pickerOpen}
          disabled={isRunning(sw)}
          wrapRef={projects.pickerWrapRef}
          onToggle={projects.togglePicker}
          onChoose={projects.choose}
        />
        <DescriptionField
          t={t}
          value={projects.description}
          defaultText={defaultDescription(projects.selected)}
          showLabel={mode === 'manual'}
          onChange={projects.setDescription}
        />
        {mode === 'timer' ? (
          <LiveTimerBlock
            t={t}
            lang={lang}
            sw={sw}
            ticker={stopwatch.ticker}
            submitting={submitting}
            onStop={registration.stopAndRegister}
            onReset={stopwatch.resetStopwatch}
            onStartOrResume={() => stopwatch.startOrResume(projects.selected)}
          />
        ) : (
          <ManualBlock
            t={t}
            lang={lang}
            hoursText={registration.hoursText}
            submitting={submitting}
            onHoursChange={registration.setHoursText}
            onStep={registration.stepHours}
            onEnter={() => {
              if (!registration.isSending()) void registration.submitManual();
            }}
            onSubmit={registration.submitManual}
          />
        )}
        <MessageLines success={messages.successMessage} error={messages.errorMessage} />
        <QueueView
          t={t}
          lang={lang}
          pendingCount={queue.pendingCount}
          failed={queue.failed}
          projectLabel={projects.projectLabel}
          describe={(text) => describeError(text, t)}
          onRetryAll={queue.flushQueue}
          onRetry={queue.retryFailed}
          onDiscard={queue.discardFailed}
        />
        {mock ? <p className="hint">{t('mock.active')}</p> : null}
        <UpdateNotice t={t} settings={settings} />
      </div>
      <TodaySection t={t} entries={today.entries} colorFor={projects.colorFor} projectLabel={projects.projectLabel} />
    </MainFrame>
  );
}
