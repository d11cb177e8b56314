import { useLayoutEffect, useRef } from 'react';

/**
 * A reference that always holds the value of the latest render, for handlers
 * and replies that outlive the render that created them (a service reply, an
 * event from the host) and must act on the current state.
 */
export function useLatest<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
