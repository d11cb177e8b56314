import { invoke } from '../shell/bridge';
import { appUrlFor } from './environments';
import type { ServiceBackend } from './types';

// One command per operation, arguments passed exactly as given: trimming and
// retries are the callers' business.
export const nativeBackend: ServiceBackend = {
  isAuthenticated: (allowedBaseUrls) => invoke('zuna_is_authenticated', { allowedBaseUrls }),
  login: (baseUrl, email, password) =>
    invoke('zuna_login', { baseUrl, appUrl: appUrlFor(baseUrl), email, password }),
  verifyTwoFactor: (code, rememberDevice) => invoke('zuna_verify_2fa', { code, rememberDevice }),
  logout: () => invoke('zuna_logout'),
  listProjects: () => invoke('zuna_list_projects'),
  createTimeEntry: (input) => invoke('zuna_create_time_entry', { input }),
  listEntriesForDate: (date) => invoke('zuna_list_entries_for_date', { date }),
};
