import { trimBaseUrl } from './environments';
import type { LoginResult, Project, ServiceBackend, TimeEntry } from './types';

// The simulated service for the page in an ordinary browser: a fixed data set,
// a sign-in that accepts anyone, and a delay on every call that would travel.

export const MOCK_DELAY_MS = 250;
export const MOCK_USER_ID = 'aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa';
const FIRST_COMPANY = '00000000-0000-0000-0000-000000000001';
const SECOND_COMPANY = '00000000-0000-0000-0000-000000000002';

export const mockProjects: readonly Project[] = [
  {
    id: '11111111-1111-1111-1111-111111111111',
    company_id: FIRST_COMPANY,
    company_name: 'Zuna Works',
    name: 'Zuna Timer',
    color: '#2563EB',
    default_description: 'Development',
  },
  {
    id: '22222222-2222-2222-2222-222222222222',
    company_id: FIRST_COMPANY,
    company_name: 'Zuna Works',
    name: 'Interne tooling',
    color: '#16A34A',
  },
  {
    id: '33333333-3333-3333-3333-333333333333',
    company_id: SECOND_COMPANY,
    company_name: 'Acme B.V.',
    name: 'Klant: Acme',
  },
];

const wait = () => new Promise((resolve) => setTimeout(resolve, MOCK_DELAY_MS));

const signedInResult = (): LoginResult => ({
  requires_2fa: false,
  preferred_lang: 'nl',
  user_id: MOCK_USER_ID,
});

/** A fresh simulated service; the page makes one per load. */
export function createMockBackend(): ServiceBackend {
  let signedIn = false;
  let baseUrl: string | null = null;
  const entries: TimeEntry[] = [];

  const requireSignIn = () => {
    if (!signedIn) throw new Error('niet ingelogd');
  };

  return {
    async isAuthenticated(allowed) {
      if (!signedIn) return false;
      if (baseUrl !== null && !allowed.some((url) => trimBaseUrl(url) === trimBaseUrl(baseUrl!))) {
        signedIn = false;
        baseUrl = null;
        return false;
      }
      return true;
    },
    async login(url, email, password) {
      await wait();
      if (!url || !email || !password) throw new Error('Vul API-URL, e-mail en wachtwoord in.');
      signedIn = true;
      baseUrl = url;
      return signedInResult();
    },
    async verifyTwoFactor() {
      await wait();
      signedIn = true;
      return signedInResult();
    },
    async logout() {
      signedIn = false;
      baseUrl = null;
    },
    async listProjects() {
      await wait();
      requireSignIn();
      return mockProjects.filter((project) => !project.archived_at).map((project) => ({ ...project }));
    },
    async createTimeEntry(input) {
      await wait();
      requireSignIn();
      const entry: TimeEntry = {
        ...input,
        id: crypto.randomUUID(),
        user_id: MOCK_USER_ID,
        description: input.description ?? null,
      };
      entries.push(entry);
      return { ...entry };
    },
    async listEntriesForDate(date) {
      await wait();
      requireSignIn();
      return entries.filter((entry) => entry.date === date).map((entry) => ({ ...entry }));
    },
  };
}

export const mockBackend: ServiceBackend = createMockBackend();
