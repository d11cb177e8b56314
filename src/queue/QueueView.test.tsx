// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { describeError } from '../errors';
import { makeTranslator } from '../i18n';
import type { QueueItem } from './queueStore';
import { QueueView } from './QueueView';
import { testEntry } from './testEntry';

afterEach(cleanup);

const t = makeTranslator('nl');
const labels: Record<string, string> = { p1: 'Zuna Timer' };
const projectLabel = (id: string) => labels[id] ?? id.slice(0, 8);

function show(pendingCount: number, failed: QueueItem[] = []) {
  const handlers = { onRetryAll: vi.fn(), onRetry: vi.fn(), onDiscard: vi.fn() };
  const { container } = render(
    <QueueView t={t} lang="nl" pendingCount={pendingCount} failed={failed} projectLabel={projectLabel} describe={(text) => describeError(text, t)} {...handlers} />,
  );
  return { container, ...handlers };
}

describe('QueueView', () => {
  it.each([
    [0, null],
    [1, '⏳ 1 regel wacht op synchronisatie. Nu opnieuw proberen'],
    [2, '⏳ 2 regels wachten op synchronisatie. Nu opnieuw proberen'],
  ])('a pending count of %d shows %j', (count, line) => {
    const { container } = show(count);
    expect(container.querySelector('.hint')?.textContent ?? null).toBe(line);
  });

  it('shows a refused entry with its localised error, and retries or discards it', () => {
    const refused = { clientId: 'u1', input: { ...testEntry('u1', 1.5), project_id: 'archived-project' }, queuedAt: 1, failedAt: 2, error: 'validatiefout: {"message":"Project is gesloten"}' };
    const { container, onRetry, onDiscard } = show(0, [refused]);
    expect(container.querySelector('.failed-title')!.textContent).toBe('Geweigerd: 1,50 u op “archived”, 2026-03-02');
    expect(container.querySelector('.failed-row .error')!.textContent).toBe('Validatiefout: Project is gesloten');
    fireEvent.click(screen.getByText('Opnieuw'));
    expect(onRetry).toHaveBeenCalledWith(refused);
    fireEvent.click(screen.getByText('Weggooien'));
    expect(onDiscard).toHaveBeenCalledWith(refused);
  });
});
