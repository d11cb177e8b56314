// Every sign-out raises the generation. Work that waits for the service notes
// it first and applies its reply only while it is unchanged, so a late reply
// of an earlier session never touches the signed-out (or next) session.

export interface GenerationRef {
  current: number;
}

/** Notes the generation now; the result tells whether it is still the same. */
export function noteGeneration(generation: GenerationRef): () => boolean {
  const noted = generation.current;
  return () => generation.current === noted;
}

export function raiseGeneration(generation: GenerationRef): void {
  generation.current += 1;
}
