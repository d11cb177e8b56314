// The brand mark: three stacked bars, slanted on the left and rounded on the
// right, on an 81 by 70 view box. The same paths make /zuna-mark.svg,
// /zuna-mark-dark.svg and the empty mark.

export const MARK_VIEW_BOX = '0 0 81 70';

export const MARK_BARS: readonly string[] = [
  'M18 0H72a9 9 0 0 1 0 18H10Z',
  'M10 26H72a9 9 0 0 1 0 18H2Z',
  'M8 52H58a9 9 0 0 1 0 18H0Z',
];

/** The mark in the text colour of its container, for today's empty state. */
export function EmptyMark() {
  return (
    <svg viewBox={MARK_VIEW_BOX} aria-hidden="true" focusable="false">
      {MARK_BARS.map((d) => (
        <path key={d} d={d} fill="currentColor" />
      ))}
    </svg>
  );
}

/** The mark and the wordmark; the style sheet shows the mark for the current appearance. */
export function Brand() {
  return (
    <div className="brand">
      <img className="brand-mark light" src="/zuna-mark.svg" alt="" />
      <img className="brand-mark dark" src="/zuna-mark-dark.svg" alt="" />
      <span className="wordmark">zuna</span>
      <span className="wordmark-sub">Timer</span>
    </div>
  );
}
