import type { Lang, Translator } from '../i18n';
import { formatHours } from '../time';
import type { QueueItem } from './queueStore';

export interface QueueViewProps {
  t: Translator;
  lang: Lang;
  pendingCount: number;
  failed: QueueItem[];
  projectLabel: (projectId: string) => string;
  /** The localised message of a stored failure text. */
  describe: (text: string) => string;
  onRetryAll: () => void;
  onRetry: (clientId: string) => void;
  onDiscard: (clientId: string) => void;
}

/** Entries waiting to be sent, and those the service refused, each with retry and discard. */
export function QueueView({ t, lang, pendingCount, failed, projectLabel, describe, onRetryAll, onRetry, onDiscard }: QueueViewProps) {
  return (
    <>
      {pendingCount > 0 ? (
        <p className="hint">
          {t(pendingCount === 1 ? 'queue.pendingOne' : 'queue.pendingMany', { count: pendingCount })}{' '}
          <button type="button" className="link" onClick={onRetryAll}>
            {t('queue.retry')}
          </button>
        </p>
      ) : null}
      {failed.map(({ clientId, input, error }, index) => (
        // A hand-edited queue may repeat a clientId; the index keeps keys apart.
        <div className="failed-row" key={`${index}:${clientId}`}>
          <div className="failed-title">
            {t('queue.failedEntry', { hours: formatHours(input.hours, lang), project: projectLabel(input.project_id), date: input.date })}
          </div>
          {/* A hand-edited item may hold an error that is no text; it is not shown. */}
          {typeof error === 'string' && error ? <div className="error">{describe(error)}</div> : null}
          <div className="failed-actions">
            <button type="button" className="link" onClick={() => onRetry(clientId)}>
              {t('queue.retryOne')}
            </button>
            <button type="button" className="link" onClick={() => onDiscard(clientId)}>
              {t('queue.discardOne')}
            </button>
          </div>
        </div>
      ))}
    </>
  );
}
