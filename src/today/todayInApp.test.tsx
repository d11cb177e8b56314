// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from '../App';
import { mockBackend, mockProjects } from '../service';
import { todayIso } from '../time';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

// The page outside the shell talks to the simulated service, whose one
// instance lives as long as the page; the test books through that same
// adapter, as the registration will.
async function signIn() {
  await waitFor(() => expect(screen.getByRole('button', { name: /Sign in|Inloggen/ })).toBeTruthy());
  fireEvent.change(document.querySelector('input[name="username"]')!, { target: { value: 'me@example.com' } });
  fireEvent.change(document.querySelector('input[name="password"]')!, { target: { value: 'secret' } });
  fireEvent.submit(document.querySelector('form.login-form')!);
  await waitFor(() => expect(document.querySelector('.today')).toBeTruthy(), { timeout: 10_000 });
}

const total = () => document.querySelector('.today-total')!.textContent;

describe("today's entries against the simulated service", () => {
  it('shows the empty state, then a booked entry with the total after the next load', async () => {
    render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await signIn();
    await waitFor(() => expect(screen.getByText('Nog niets geregistreerd vandaag')).toBeTruthy());
    expect(screen.getByText('Start de timer of boek je uren handmatig.')).toBeTruthy();
    expect(total()).toBe('0:00 u');

    const project = mockProjects[0];
    await mockBackend.createTimeEntry({
      company_id: project.company_id,
      project_id: project.id,
      date: todayIso(),
      hours: 1.75,
      start_time: '09:00',
      end_time: '10:45',
      description: 'Review',
      billable: true,
    });

    // Signing in again loads the day anew; the simulated service keeps its entries.
    fireEvent.click(screen.getByRole('button', { name: 'uitloggen' }));
    await signIn();
    await waitFor(() => expect(document.querySelectorAll('.today-row')).toHaveLength(1), { timeout: 10_000 });
    expect(total()).toBe('1:45 u');
    expect(document.querySelector('.today-title')!.textContent).toBe('Zuna Timer');
    expect(document.querySelector('.today-sub')!.textContent).toBe('09:00–10:45 · Review');
    expect(document.querySelector('.today-dur')!.textContent).toBe('1:45');
  }, 30_000);
});
