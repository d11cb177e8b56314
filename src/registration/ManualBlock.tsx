import type { Lang, Translator } from '../i18n';
import { formatHours, parseHours } from '../time';
import type { Mode } from './useRegistration';

export interface ManualBlockProps {
  t: Translator;
  lang: Lang;
  hoursText: string;
  submitting: boolean;
  onHoursChange: (text: string) => void;
  onStep: (step: number) => void;
  /** Enter in the field; ignored while an entry is being sent. */
  onEnter: () => void;
  onSubmit: () => void;
}

/** Typed hours, booked on today. */
export function ManualBlock({ t, lang, hoursText, submitting, onHoursChange, onStep, onEnter, onSubmit }: ManualBlockProps) {
  const preview = parseHours(hoursText);
  return (
    <>
      <label className="label" htmlFor="manual-hours">
        {t('manual.hours')}
      </label>
      <div className="hours-wrap">
        {/* A text field with the decimal keypad rather than a number field:
            a number field drops a typed comma ("1,5" becomes 15) before the
            page can read it, and parseHours accepts both decimal signs. */}
        <input
          id="manual-hours"
          className="input"
          type="text"
          inputMode="decimal"
          autoComplete="off"
          value={hoursText}
          placeholder={t('manual.hoursPlaceholder')}
          onChange={(event) => onHoursChange(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') onEnter();
          }}
        />
        <div className="stepper">
          <button type="button" aria-label={t('manual.more')} onClick={() => onStep(0.25)}>
            ▲
          </button>
          <button type="button" aria-label={t('manual.less')} onClick={() => onStep(-0.25)}>
            ▼
          </button>
        </div>
      </div>
      <button type="button" className="btn-primary" disabled={submitting || hoursText === ''} onClick={onSubmit}>
        {submitting ? t('common.busy') : t('manual.submit')}
      </button>
      {preview !== null ? <p className="hint">{t('manual.preview', { hours: formatHours(preview, lang) })}</p> : null}
    </>
  );
}

export function ModeSwitch({ t, mode, onChange }: { t: Translator; mode: Mode; onChange: (mode: Mode) => void }) {
  const button = (value: Mode, label: string) => (
    <button type="button" className={mode === value ? 'seg-btn active' : 'seg-btn'} aria-pressed={mode === value} onClick={() => onChange(value)}>
      {label}
    </button>
  );
  return (
    <div className="segmented">
      {button('timer', t('mode.timer'))}
      {button('manual', t('mode.manual'))}
    </div>
  );
}
