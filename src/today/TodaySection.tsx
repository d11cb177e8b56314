import { formatHm } from '../time';
import { EmptyMark } from '../components';
import type { Translator } from '../i18n';
import { type TimeEntry, dayTotal, entryHours, entrySubline } from './rules';

export interface TodaySectionProps {
  t: Translator;
  entries: TimeEntry[];
  colorFor: (projectId: string) => string;
  projectLabel: (projectId: string) => string;
}

export function TodaySection({ t, entries, colorFor, projectLabel }: TodaySectionProps) {
  return (
    <section className="today">
      <div className="today-head">
        <span className="today-head-label">{t('today.head')}</span>
        <span className="today-total">{t('today.total', { hours: formatHm(dayTotal(entries)) })}</span>
      </div>
      {entries.length === 0 ? (
        <div className="today-empty">
          <div className="empty-mark">
            <EmptyMark />
          </div>
          <div className="empty-1">{t('today.emptyTitle')}</div>
          <div className="empty-2">{t('today.emptyBody')}</div>
        </div>
      ) : (
        <div className="today-list">
          {entries.map((entry) => (
            <TodayRow key={entry.id} entry={entry} colorFor={colorFor} projectLabel={projectLabel} />
          ))}
        </div>
      )}
    </section>
  );
}

function TodayRow({ entry, colorFor, projectLabel }: { entry: TimeEntry } & Omit<TodaySectionProps, 't' | 'entries'>) {
  const subline = entrySubline(entry);
  return (
    <div className="today-row">
      <span className="today-dot" style={{ background: colorFor(entry.project_id) }} />
      <div className="today-main">
        <div className="today-title">{projectLabel(entry.project_id)}</div>
        {subline !== '' && <div className="today-sub">{subline}</div>}
      </div>
      <span className="today-dur">{formatHm(entryHours(entry))}</span>
    </div>
  );
}
