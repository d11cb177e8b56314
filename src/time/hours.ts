import { localeFor } from '../i18n/lang';

// Rounds to the nearest integer with halves going up. The value is first cut
// to 12 significant digits so that a decimal half that binary floating point
// stores a hair below .5 (1.005 × 100 = 100.49999…) still rounds up, as the
// person who typed it expects.
function roundHalfUp(x: number): number {
  return Math.round(Number(x.toPrecision(12)));
}

/** The least and the most one entry books: a hundredth of an hour, a whole day. */
export const MIN_HOURS = 0.01;
export const MAX_HOURS = 24;

/** Hours that one entry may book, whether from the stopwatch, typed or queued. */
export function isBookableHours(hours: unknown): hours is number {
  return typeof hours === 'number' && hours >= MIN_HOURS && hours <= MAX_HOURS;
}

export function pad2(n: number): string {
  return String(n).padStart(2, '0');
}

/** Whole seconds as HH:MM:SS; the hours are not limited to two digits. */
export function formatClock(seconds: number): string {
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  return [hours, minutes, seconds % 60].map(pad2).join(':');
}

/** Hours with exactly two decimals in the language's number format. */
export function formatHours(hours: number, lang: string): string {
  return new Intl.NumberFormat(localeFor(lang), {
    minimumFractionDigits: 2,
    maximumFractionDigits: 2,
  }).format(hours);
}

/** Hours as H:MM, rounded to the nearest whole minute. */
export function formatHm(hours: number): string {
  const totalMinutes = roundHalfUp(hours * 60);
  return `${Math.floor(totalMinutes / 60)}:${pad2(totalMinutes % 60)}`;
}

/**
 * The hours that a stopwatch run books: whole minutes, then hundredths of an
 * hour. Anything under a minute still books the smallest unit, 0.01 hour.
 */
export function secondsToHours(seconds: number): number {
  if (seconds < 60) return MIN_HOURS;
  const minutes = roundHalfUp(seconds / 60);
  return roundHalfUp((minutes / 60) * 100) / 100;
}

/** The nearest multiple of 0.25, halves up (the hours stepper's step). */
export function roundQuarter(x: number): number {
  return roundHalfUp(x / 0.25) * 0.25;
}

// A leading decimal number as people type it: optional blanks, a sign, digits
// with an optional fraction (or a bare fraction), an optional exponent.
const LEADING_NUMBER = /^\s*[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/;

/**
 * Typed hours: the first comma counts as the decimal sign, whatever follows
 * the leading number is ignored, and the result is clamped to [0.01, 24].
 * Gives null when there is no positive number.
 */
export function parseHours(text: string): number | null {
  const match = LEADING_NUMBER.exec(text.replace(',', '.'));
  if (!match) return null;
  const value = Number(match[0]);
  if (!(value > 0)) return null;
  const rounded = roundHalfUp(value * 100) / 100;
  return Math.min(MAX_HOURS, Math.max(MIN_HOURS, rounded));
}
