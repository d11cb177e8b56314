import type { Translator } from '../i18n';

export const DESCRIPTION_MAX_LENGTH = 255;

export interface DescriptionFieldProps {
  t: Translator;
  value: string;
  /** The selected project's default description, shown as the placeholder. */
  defaultText: string | null;
  /** The caption stands above the field in manual mode only. */
  showLabel: boolean;
  onChange: (text: string) => void;
}

export function DescriptionField({ t, value, defaultText, showLabel, onChange }: DescriptionFieldProps) {
  const placeholder =
    defaultText !== null ? t('description.placeholderDefault', { text: defaultText }) : t('description.placeholder');
  return (
    <>
      {showLabel && (
        <label className="label" htmlFor="description">
          {t('description.label')}
        </label>
      )}
      <input
        id="description"
        className="input"
        type="text"
        value={value}
        maxLength={DESCRIPTION_MAX_LENGTH}
        placeholder={placeholder}
        aria-label={showLabel ? undefined : t('description.label')}
        onChange={(event) => onChange(event.target.value)}
      />
    </>
  );
}
