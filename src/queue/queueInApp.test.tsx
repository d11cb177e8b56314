// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import type { TimeEntryInput } from '../service';
import { installTestHost, removeTestHost, renderApp, signIn, signOut, TEST_PROJECTS, TEST_USER_ID, waitForMainScreen, type TestHost } from '../testing/testHost';
import { QUEUE_KEY } from './queueStore';
import { testEntry } from './testEntry';

const OTHER_USER_ID = 'user-2';

let host: TestHost;
/** Whether the service can be reached; when not, every entry sent fails as a dropped connection. */
let online: boolean;
/** Each entry booked, with the user whose session sent it. */
let bookings: Array<{ bookedBy: string | null; input: TimeEntryInput }>;
/** While set, the service answers no entry until it settles. */
let held: Promise<void> | null;

function installHost(options: { signedIn: boolean }) {
  host = installTestHost(options);
  online = true;
  bookings = [];
  held = null;
  const book = host.handlers.zuna_create_time_entry;
  host.handlers.zuna_create_time_entry = async (args) => {
    await held;
    if (!online) throw 'netwerkfout: verbinding verbroken';
    bookings.push({ bookedBy: host.loginResult.user_id, input: args.input as TimeEntryInput });
    return book(args);
  };
}

afterEach(() => {
  removeTestHost();
  localStorage.clear();
});

const pendingLine = () => screen.queryByText(/waiting to sync/)?.textContent ?? null;

/** The sign-in's flush has run to its end, which reloads today's entries. */
async function waitForSignInFlush(listsBefore: number) {
  await waitFor(() => expect(host.sent('zuna_list_entries_for_date').length).toBeGreaterThanOrEqual(listsBefore + 2));
}

async function signInAs(userId: string | null) {
  host.loginResult = { ...host.loginResult, user_id: userId };
  const listsBefore = host.sent('zuna_list_entries_for_date').length;
  signIn();
  await waitForMainScreen();
  await waitForSignInFlush(listsBefore);
}

async function bookManually(hours: string) {
  fireEvent.click(screen.getByRole('button', { name: 'Manual' }));
  fireEvent.change(document.querySelector('#manual-hours')!, { target: { value: hours } });
  fireEvent.keyDown(document.querySelector('#manual-hours')!, { key: 'Enter' });
}

describe('entries queued offline on a shared desktop account', () => {
  it("are sent only in their own user's session, once", async () => {
    installHost({ signedIn: false });
    await renderApp();
    await signInAs(TEST_USER_ID);
    online = false;
    await bookManually('2');
    await waitFor(() => expect(pendingLine()).toBe('⏳ 1 entry waiting to sync. Retry now'));
    const queued = localStorage.getItem(QUEUE_KEY);
    await signOut();

    // The service is back; another user signs in on the same desktop.
    online = true;
    await signInAs(OTHER_USER_ID);
    expect(bookings).toEqual([]);
    expect(pendingLine()).toBeNull();
    expect(localStorage.getItem(QUEUE_KEY)).toBe(queued);
    await signOut();

    await signInAs(TEST_USER_ID);
    await waitFor(() => expect(localStorage.getItem(QUEUE_KEY)).toBe('[]'));
    expect(bookings).toEqual([{ bookedBy: TEST_USER_ID, input: expect.objectContaining({ hours: 2, project_id: TEST_PROJECTS[0].id }) }]);
    expect(pendingLine()).toBeNull();
  });
});

// One stored queue: entries of the signed-in user, of another user, and of
// earlier builds, which noted no user.
const item = (clientId: string, owner: Record<string, unknown>, failed = false) => ({
  clientId,
  input: testEntry(clientId),
  queuedAt: 1,
  ...owner,
  ...(failed ? { failedAt: 2, error: 'validatiefout: {"message":"Project gesloten"}' } : {}),
});
const storedQueue = [
  item('earlier-build', {}),
  item('no-user-named', { userId: null }),
  item('user-1', { userId: TEST_USER_ID }),
  item('user-2', { userId: OTHER_USER_ID }),
  item('user-1-refused', { userId: TEST_USER_ID }, true),
  item('user-2-refused', { userId: OTHER_USER_ID }, true),
  item('earlier-build-refused', {}, true),
];

describe('a stored queue holding the entries of several users', () => {
  it.each([
    { user: TEST_USER_ID, sent: ['earlier-build', 'no-user-named', 'user-1'], refused: ['user-1-refused', 'earlier-build-refused'] },
    { user: OTHER_USER_ID, sent: ['earlier-build', 'no-user-named', 'user-2'], refused: ['user-2-refused', 'earlier-build-refused'] },
    { user: null, sent: ['earlier-build', 'no-user-named'], refused: ['earlier-build-refused'] },
  ])('signed in as $user: counts, shows and sends only its own entries and those of no user', async ({ user, sent, refused }) => {
    localStorage.setItem(QUEUE_KEY, JSON.stringify(storedQueue));
    if (user) localStorage.setItem('zuna-timer.user-id', user);
    installHost({ signedIn: true });
    online = false;
    await renderApp();
    await waitForMainScreen();
    await waitForSignInFlush(0);

    expect(pendingLine()).toBe(`⏳ ${sent.length} entries waiting to sync. Retry now`);
    expect([...document.querySelectorAll('.failed-row')]).toHaveLength(refused.length);

    online = true;
    fireEvent.click(screen.getByRole('button', { name: 'Retry now' }));
    await waitFor(() => expect(pendingLine()).toBeNull());
    expect(bookings.map(({ input }) => input.client_uuid)).toEqual(sent);
    const left = storedQueue.filter(({ clientId }) => !sent.includes(clientId));
    expect(JSON.parse(localStorage.getItem(QUEUE_KEY)!)).toEqual(left);
  });

  it("counts the next user's own entries from the sign-in on, also while they are being sent", async () => {
    localStorage.setItem(QUEUE_KEY, JSON.stringify([item('a1', { userId: TEST_USER_ID }), item('a2', { userId: TEST_USER_ID }), item('b1', { userId: OTHER_USER_ID })]));
    localStorage.setItem('zuna-timer.user-id', TEST_USER_ID);
    installHost({ signedIn: true });
    online = false;
    await renderApp();
    await waitForMainScreen();
    await waitFor(() => expect(pendingLine()).toBe('⏳ 2 entries waiting to sync. Retry now'));
    await signOut();

    online = true;
    let answer!: () => void;
    held = new Promise((resolve) => (answer = resolve));
    host.loginResult = { ...host.loginResult, user_id: OTHER_USER_ID };
    signIn();
    await waitFor(() => expect(host.sent('zuna_create_time_entry').at(-1)).toMatchObject({ input: { client_uuid: 'b1' } }));
    await waitForMainScreen();
    expect(pendingLine()).toBe('⏳ 1 entry waiting to sync. Retry now');

    answer();
    await waitFor(() => expect(pendingLine()).toBeNull());
    expect(bookings).toEqual([{ bookedBy: OTHER_USER_ID, input: testEntry('b1') }]);
  });
});
