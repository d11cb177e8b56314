import type { Lang, Translator } from '../i18n';
import { formatClock, formatHm, formatHours, secondsToHours, staleDayLabel } from '../time';
import { elapsedSeconds, isRunning, isStale, type StopwatchTimes } from './stopwatchRules';
import { useTick, type Ticker } from './ticker';

export interface TimerBlockProps {
  t: Translator;
  lang: Lang;
  sw: StopwatchTimes;
  now: number;
  submitting: boolean;
  onStop: () => void;
  onReset: () => void;
  onStartOrResume: () => void;
}

/** The clock, the controls that fit the stopwatch's state, and what a stop would book. */
export function TimerBlock({ t, lang, sw, now, submitting, onStop, onReset, onStartOrResume }: TimerBlockProps) {
  const running = isRunning(sw);
  const stale = isStale(sw, now);
  const seconds = elapsedSeconds(sw, now);
  return (
    <>
      <div className={running ? 'timer running' : 'timer'}>
        {running ? (
          <div className="recrow">
            <span className="rec" aria-hidden="true" />
            <span className="reclabel">{t('timer.running')}</span>
          </div>
        ) : null}
        <div className="time">{formatClock(seconds)}</div>
      </div>
      {stale ? (
        <StaleBox t={t} date={staleDayLabel(sw.dayIso, lang)} submitting={submitting} onBook={onStop} onDiscard={onReset} />
      ) : running ? (
        <div className="btn-row">
          <button type="button" className="btn-primary" disabled={submitting} onClick={onStop}>
            {submitting ? (
              t('common.busy')
            ) : (
              <>
                <span className="glyph-stop" aria-hidden="true" />
                {t('timer.stopAndLog')}
              </>
            )}
          </button>
          <button type="button" className="btn-reset" disabled={submitting} onClick={onReset}>
            {t('timer.reset')}
          </button>
        </div>
      ) : (
        <button type="button" className="btn-primary" disabled={submitting} onClick={onStartOrResume}>
          <span className="glyph-play">▶</span>
          {sw.accumulatedMs > 0 ? t('timer.resume') : t('timer.start')}
        </button>
      )}
      {seconds > 0 && !stale ? <Preview t={t} lang={lang} seconds={seconds} /> : null}
    </>
  );
}

/** The timer block as the popover shows it: redrawn by every tick of the stopwatch, at the time of drawing. */
export function LiveTimerBlock({ ticker, ...props }: Omit<TimerBlockProps, 'now'> & { ticker: Ticker }) {
  useTick(ticker);
  return <TimerBlock {...props} now={Date.now()} />;
}

interface StaleBoxProps {
  t: Translator;
  date: string;
  submitting: boolean;
  onBook: () => void;
  onDiscard: () => void;
}

/** A stopwatch of an earlier day waits here to be booked on that day or thrown away. */
function StaleBox({ t, date, submitting, onBook, onDiscard }: StaleBoxProps) {
  return (
    <div className="stale">
      <div className="stale-title">{t('stale.title', { date })}</div>
      <div className="stale-body">{t('stale.body', { date })}</div>
      <div className="btn-row">
        <button type="button" className="btn-primary" disabled={submitting} onClick={onBook}>
          {submitting ? t('common.busy') : t('stale.book', { date })}
        </button>
        <button type="button" className="btn-reset" disabled={submitting} onClick={onDiscard}>
          {t('stale.discard')}
        </button>
      </div>
    </div>
  );
}

function Preview({ t, lang, seconds }: { t: Translator; lang: Lang; seconds: number }) {
  const hours = secondsToHours(seconds);
  return <p className="hint">{t('timer.preview', { hm: formatHm(hours), hours: formatHours(hours, lang) })}</p>;
}
