// @vitest-environment jsdom
import { fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installTestHost, removeTestHost, renderApp, waitForMainScreen, type TestHost } from '../testing/testHost';

let host: TestHost;

beforeEach(() => {
  host = installTestHost();
});

afterEach(() => {
  removeTestHost();
  localStorage.clear();
});

describe('manual hours in the popover', () => {
  it('sends nothing for a second Enter while the first booking is being sent', async () => {
    const answer = host.handlers.zuna_create_time_entry;
    let release!: () => void;
    host.handlers.zuna_create_time_entry = (args) =>
      new Promise((resolve) => {
        release = () => resolve(answer(args));
      });
    await renderApp();
    await waitForMainScreen();
    fireEvent.click(screen.getByRole('button', { name: 'Manual' }));
    const hours = document.querySelector<HTMLInputElement>('#manual-hours')!;
    fireEvent.change(hours, { target: { value: '2' } });

    fireEvent.keyDown(hours, { key: 'Enter' });
    await waitFor(() => expect(host.sent('zuna_create_time_entry')).toHaveLength(1));
    fireEvent.keyDown(hours, { key: 'Enter' });
    fireEvent.keyDown(hours, { key: 'Enter' });
    release();

    await waitFor(() => expect(document.querySelector('.success')?.textContent).toBe('2.00 h logged on “Zuna Timer”.'));
    expect(host.sent('zuna_create_time_entry')).toHaveLength(1);
    expect(hours.value).toBe('');
  });
});
