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
  onRetry: (item: QueueItem) => void;
  onDiscard: (item: QueueItem) => void;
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
      {failed.map((item, index) => (
        // A hand-edited queue may repeat a clientId; the index keeps keys apart.
        <div className="failed-row" key={`${index}:${item.clientId}`}>
          <div className="failed-title">
            {t('queue.failedEntry', { hours: formatHours(item.input.hours, lang), project: projectLabel(item.input.project_id), date: item.input.date })}
          </div>
          {/* A hand-edited item may hold an error that is no text; it is not shown. */}
          {typeof item.error === 'string' && item.error ? <div className="error">{describe(item.error)}</div> : null}
          <div className="failed-actions">
            <button type="button" className="link" onClick={() => onRetry(item)}>
              {t('queue.retryOne')}
            </button>
            <button type="button" className="link" onClick={() => onDiscard(item)}>
              {t('queue.discardOne')}
            </button>
          </div>
        </div>
      ))}
    </>
  );
}
