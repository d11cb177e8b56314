// Stand-in until the shared brand components arrive: three stacked bars.
export function EmptyMark() {
  return (
    <svg viewBox="0 0 81 70" width="20" fill="currentColor" aria-hidden="true">
      <path d="M8 0h61a8 8 0 0 1 0 16H0z" />
      <path d="M8 27h61a8 8 0 0 1 0 16H0z" />
      <path d="M8 54h61a8 8 0 0 1 0 16H0z" />
    </svg>
  );
}
