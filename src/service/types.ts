// Records as they cross the bridge: snake_case keys inside, as the host
// writes and reads them.

export interface Project {
  id: string;
  company_id: string;
  company_name?: string | null;
  name: string;
  default_description?: string | null;
  color?: string | null;
  archived_at?: string | null;
}

export interface TimeEntry {
  id: string;
  company_id: string;
  project_id: string;
  user_id?: string | null;
  date: string;
  hours: number | null;
  start_time?: string | null;
  end_time?: string | null;
  description?: string | null;
  billable: boolean;
}

export interface TimeEntryInput {
  company_id: string;
  project_id: string;
  date: string;
  hours: number;
  start_time?: string;
  end_time?: string;
  description: string | null;
  billable: boolean;
  client_uuid?: string;
}

export interface LoginResult {
  requires_2fa: boolean;
  preferred_lang: string | null;
  user_id: string | null;
}

export interface TrayProject {
  id: string;
  name: string;
}

export interface RunningInfo {
  project_id: string;
  project_name: string;
  paused: boolean;
  stale: boolean;
}

export interface TrayLabels {
  stop: string;
  resume: string;
  recent_header: string;
  no_recent: string;
  show: string;
  quit: string;
}

export interface TrayAction {
  action: 'stop' | 'resume' | 'start' | string;
  project_id: string | null;
}

/** The page's only way to the service: each operation is one native command. */
export interface ServiceBackend {
  isAuthenticated(allowedBaseUrls: string[]): Promise<boolean>;
  login(baseUrl: string, email: string, password: string): Promise<LoginResult>;
  verifyTwoFactor(code: string, rememberDevice: boolean): Promise<LoginResult>;
  logout(): Promise<void>;
  listProjects(): Promise<Project[]>;
  createTimeEntry(input: TimeEntryInput): Promise<TimeEntry>;
  listEntriesForDate(date: string): Promise<TimeEntry[]>;
}
