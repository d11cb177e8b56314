import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { Lang, Translator } from '../i18n';
import { useClearOnLanguageChange } from '../messages';
import { appUrlFor } from '../service';
import {
  appVersion,
  checkForUpdate as lookForUpdate,
  disableLaunchAtLogin,
  downloadAndInstall,
  enableLaunchAtLogin,
  isLaunchAtLoginEnabled,
  openUrl,
  releaseResource,
  restartApp,
  type UpdateHandle,
} from '../shell/bridge';
import { useLatest } from '../useLatest';
import { webAppAddress, type ProjectRef } from './address';
import {
  canStartUpdateWork,
  handleToRelease,
  installFailureKey,
  nextInstallState,
  type InstallEvent,
  type InstallState,
} from './updates';

export interface SettingsDeps {
  /** The API base URL in use; the web application's address follows from it. */
  apiUrl: string;
  selectedProject: ProjectRef | null | undefined;
  lang: Lang;
  t: Translator;
}

export interface Settings {
  version: string;
  launchAtLogin: boolean;
  statusText: string | null;
  heldUpdate: UpdateHandle | null;
  installState: InstallState;
  installError: string | null;
  currentAppUrl: string;
  openInWebApp: () => Promise<void>;
  setLaunchAtLogin: (on: boolean) => Promise<void>;
  checkForUpdate: () => Promise<void>;
  installUpdate: () => Promise<void>;
}

const ignore = () => undefined;

/** Lets the host free a handle's resources; nothing waits for it or reports its failure. */
function release(handle: UpdateHandle | null) {
  if (handle) releaseResource(handle.rid).catch(ignore);
}

/**
 * The settings view's state: version, launch at login, the update found and
 * its installation. Asks the host once at start for the version, the
 * launch-at-login state and, silently, for an update.
 */
export function useSettings(deps: SettingsDeps): Settings {
  const latest = useLatest(deps);
  const [version, setVersion] = useState('');
  const [launchAtLogin, setLaunchAtLoginState] = useState(false);
  const [statusText, setStatusText] = useState<string | null>(null);
  const [heldUpdate, setHeldUpdate] = useState<UpdateHandle | null>(null);
  const [installState, setInstallState] = useState<InstallState>('idle');
  const [installError, setInstallError] = useState<string | null>(null);
  // Replies and clicks in the same moment must see what the last one did,
  // not what the last render showed.
  const heldRef = useRef<UpdateHandle | null>(null);
  const installRef = useRef<InstallState>('idle');

  const moveInstall = useCallback((event: InstallEvent) => {
    installRef.current = nextInstallState(installRef.current, event);
    setInstallState(installRef.current);
  }, []);

  const holdUpdate = useCallback((update: UpdateHandle | null) => {
    release(handleToRelease(heldRef.current, update));
    heldRef.current = update;
    setHeldUpdate(update);
  }, []);

  /**
   * A check's answer. One that arrives after an installation has started
   * must not replace (and so release) the update being installed.
   */
  const takeCheckAnswer = useCallback(
    (update: UpdateHandle | null): boolean => {
      if (canStartUpdateWork(installRef.current)) {
        holdUpdate(update);
        return true;
      }
      // The late answer's own handle is not kept, so it goes back at once.
      release(handleToRelease(update, heldRef.current));
      return false;
    },
    [holdUpdate],
  );

  // Strict mode runs effects twice in development; the host must see each
  // start-up question once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    appVersion().then(
      (text) => setVersion(typeof text === 'string' ? text : ''),
      () => setVersion(''),
    );
    isLaunchAtLoginEnabled().then((on) => setLaunchAtLoginState(on === true), ignore);
    lookForUpdate().then((update) => {
      if (update) takeCheckAnswer(update);
    }, ignore);
  }, [takeCheckAnswer]);

  const clearTexts = useCallback(() => {
    setStatusText(null);
    setInstallError(null);
  }, []);
  useClearOnLanguageChange(deps.lang, clearTexts);

  const setLaunchAtLogin = useCallback(async (on: boolean) => {
    try {
      await (on ? enableLaunchAtLogin() : disableLaunchAtLogin());
    } catch {
      // The box keeps showing what the system still has.
      return;
    }
    setLaunchAtLoginState(on);
  }, []);

  const checkForUpdate = useCallback(async () => {
    if (!canStartUpdateWork(installRef.current)) return;
    const { t } = latest.current;
    setStatusText(t('settings.updateChecking'));
    setInstallError(null);
    let update: UpdateHandle | null;
    try {
      update = (await lookForUpdate()) ?? null;
    } catch {
      setStatusText(latest.current.t('settings.updateFailed'));
      return;
    }
    if (!takeCheckAnswer(update)) setStatusText(null);
    else setStatusText(update ? null : latest.current.t('settings.updateUpToDate'));
  }, [latest, takeCheckAnswer]);

  const installUpdate = useCallback(async () => {
    const update = heldRef.current;
    if (!update || !canStartUpdateWork(installRef.current)) return;
    moveInstall('start');
    setInstallError(null);
    try {
      await downloadAndInstall(update.rid);
    } catch (failure) {
      moveInstall('failed');
      setInstallError(latest.current.t(installFailureKey(failure)));
      return;
    }
    moveInstall('succeeded');
    // When the restart fails the notice keeps asking for one.
    restartApp().catch(ignore);
  }, [latest, moveInstall]);

  const currentAppUrl = useMemo(() => appUrlFor(deps.apiUrl), [deps.apiUrl]);

  const openInWebApp = useCallback(async () => {
    const address = webAppAddress(currentAppUrl, latest.current.selectedProject);
    try {
      await openUrl(address);
    } catch {
      // Outside the shell, or refused by the opener's scope: the page opens
      // it itself, without giving the new page a handle on this one.
      window.open(address, '_blank', 'noopener');
    }
  }, [currentAppUrl, latest]);

  return {
    version,
    launchAtLogin,
    statusText,
    heldUpdate,
    installState,
    installError,
    currentAppUrl,
    openInWebApp,
    setLaunchAtLogin,
    checkForUpdate,
    installUpdate,
  };
}
