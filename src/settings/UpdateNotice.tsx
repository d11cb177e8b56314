import type { Translator } from '../i18n';
import type { Settings } from './useSettings';

export interface UpdateNoticeProps {
  t: Translator;
  settings: Pick<Settings, 'heldUpdate' | 'installState' | 'installError' | 'installUpdate'>;
}

/**
 * The held update, its installation and its outcome, shown in the settings
 * view and at the bottom of the main screen; nothing when no update is held.
 */
export function UpdateNotice({ t, settings }: UpdateNoticeProps) {
  const { heldUpdate, installState, installError, installUpdate } = settings;
  if (!heldUpdate) return null;
  const values = { version: heldUpdate.version };
  return (
    <>
      <p className="hint">
        {installState === 'installed' ? t('settings.updateRestartNeeded', values) : null}
        {installState === 'installing' ? t('settings.updateInstalling', values) : null}
        {installState === 'idle' ? (
          <>
            {t('settings.updateAvailable', values)}{' '}
            <button type="button" className="link" onClick={() => void installUpdate()}>
              {t('settings.updateInstall')}
            </button>
          </>
        ) : null}
      </p>
      {installError ? (
        <p className="error" role="alert">
          {installError}
        </p>
      ) : null}
    </>
  );
}
