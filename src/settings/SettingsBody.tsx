import type { Translator } from '../i18n';
import { withoutScheme } from './address';
import { UpdateNotice } from './UpdateNotice';
import type { Settings } from './useSettings';

export interface SettingsBodyProps {
  t: Translator;
  settings: Settings;
  onSignOut: () => void;
}

/** The settings view below its header, top to bottom. */
export function SettingsBody({ t, settings, onSignOut }: SettingsBodyProps) {
  return (
    <>
      <button type="button" className="btn-primary" onClick={() => void settings.openInWebApp()}>
        {t('settings.openInZuna')}
      </button>
      <label className="checkbox">
        <input
          type="checkbox"
          checked={settings.launchAtLogin}
          onChange={(event) => void settings.setLaunchAtLogin(event.target.checked)}
        />
        {t('settings.autostart')}
      </label>
      <button
        type="button"
        className="btn-neutral"
        disabled={settings.installState !== 'idle'}
        onClick={() => void settings.checkForUpdate()}
      >
        {t('settings.checkUpdates')}
      </button>
      {settings.statusText ? <p className="hint">{settings.statusText}</p> : null}
      <UpdateNotice t={t} settings={settings} />
      <div className="settings-info">
        <div className="settings-row">
          <span>{t('settings.connectedTo')}</span>
          <span>{withoutScheme(settings.currentAppUrl)}</span>
        </div>
        {settings.version ? (
          <div className="settings-row">
            <span>{t('settings.version')}</span>
            <span>{settings.version}</span>
          </div>
        ) : null}
      </div>
      <button type="button" className="link" onClick={onSignOut}>
        {t('settings.logout')}
      </button>
    </>
  );
}
