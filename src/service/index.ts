import { hasShell } from '../shell/bridge';
import { mockBackend } from './mockBackend';
import { nativeBackend } from './nativeBackend';
import type { ServiceBackend } from './types';

export function selectBackend(): ServiceBackend {
  return hasShell() ? nativeBackend : mockBackend;
}

export { hasShell };
export { allowedBaseUrls, appUrlFor, defaultApiUrl, deriveAppUrl, environments, trimBaseUrl } from './environments';
export { createMockBackend, mockBackend, mockProjects, MOCK_DELAY_MS, MOCK_USER_ID } from './mockBackend';
export { nativeBackend } from './nativeBackend';
export { hideWindow, onTrayAction, setPopoverHeight, updateTray } from './tray';
export type * from './types';
