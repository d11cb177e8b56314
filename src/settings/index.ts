export { webAppAddress, withoutScheme, type ProjectRef } from './address';
export { SettingsBody, type SettingsBodyProps } from './SettingsBody';
export { UpdateNotice, type UpdateNoticeProps } from './UpdateNotice';
export { canStartUpdateWork, handleToRelease, nextInstallState, type InstallEvent, type InstallState } from './updates';
export { useSettings, type Settings, type SettingsDeps } from './useSettings';
