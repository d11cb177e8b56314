import { useCallback, useRef, useState } from 'react';
import { noteGeneration, storedUserId, type GenerationRef } from '../auth';
import { failureText, isNetworkError } from '../errors';
import type { Lang, Translator } from '../i18n';
import { effectiveDescription } from '../projects/rules';
import type { Project, ServiceBackend, TimeEntryInput } from '../service';
import { enqueueEntry } from '../queue/queueStore';
import { removeRunning } from '../stopwatch/runningRecord';
import type { Stopwatch } from '../stopwatch/useStopwatch';
import { formatHours, parseHours, todayIso } from '../time';
import { useLatest } from '../useLatest';
import { buildEntryInput } from './entryInput';
import { planStop, plainHours, stepHoursText } from './registrationRules';

export type Mode = 'timer' | 'manual';

export interface RegistrationDeps {
  backend: ServiceBackend;
  generation: GenerationRef;
  t: Translator;
  lang: Lang;
  setMode: (mode: Mode) => void;
  /** The selected project when it is in the list. */
  selected: Project | null;
  description: string;
  setDescription: (text: string) => void;
  pushRecent: (project: { id: string; name: string }) => void;
  stopwatch: Stopwatch;
  setSuccess: (message: string | null) => void;
  setError: (message: string | null) => void;
  clearMessages: () => void;
  showError: (failure: unknown) => void;
  refreshQueueView: () => void;
  flushQueue: () => void;
  loadToday: () => Promise<void>;
}

/** Turns stopwatch time or typed hours into an entry and hands it to the service or the queue. */
export function useRegistration(deps: RegistrationDeps) {
  const [hoursText, setHoursText] = useState('');
  const [submitting, setSubmitting] = useState(false);
  // Set at once, not at the next render, so that a second Enter or a tray
  // stop that arrives before the redraw still sees the entry being sent.
  const sending = useRef(false);
  const latest = useLatest(deps);

  /** Gives true when the entry was sent or queued: either way it counts as booked. */
  const submitEntry = useCallback(
    async (input: TimeEntryInput, projectName: string): Promise<boolean> => {
      const { backend, generation, t, lang, setSuccess, flushQueue, refreshQueueView, showError } = latest.current;
      const sameSession = noteGeneration(generation);
      const hours = formatHours(input.hours, lang);
      try {
        await backend.createTimeEntry(input);
      } catch (failure) {
        if (!sameSession()) return false;
        // Same client_uuid as this attempt: the service's idempotency key
        // keeps a later resend from booking the entry twice. An entry the
        // storage refused is neither sent nor kept: the failure is shown and
        // the caller keeps the time, as for any other refusal.
        if (!isNetworkError(failureText(failure)) || !enqueueEntry(input, storedUserId())) {
          showError(failure);
          return false;
        }
        refreshQueueView();
        setSuccess(t('msg.queued', { hours }));
        return true;
      }
      if (sameSession()) {
        setSuccess(t('msg.logged', { hours, project: projectName }));
        flushQueue();
      }
      return true;
    },
    [latest],
  );

  /** Runs one submission with the busy state around it; today's list is reloaded whatever the outcome. */
  const whileSubmitting = useCallback(
    async (send: () => Promise<void>) => {
      sending.current = true;
      setSubmitting(true);
      latest.current.clearMessages();
      try {
        await send();
      } finally {
        await latest.current.loadToday();
        sending.current = false;
        setSubmitting(false);
      }
    },
    [latest],
  );

  const stopAndRegister = useCallback(async () => {
    const { stopwatch, selected, description, t, lang, setError, setMode } = latest.current;
    const { paused, plan } = planStop(stopwatch.sw, Date.now(), selected !== null, stopwatch.lastSighting());
    stopwatch.setSw(paused);
    switch (plan.kind) {
      case 'noProject':
        return setError(t('error.chooseProject'));
      case 'tooShort':
        return stopwatch.resetStopwatch();
      case 'tooManyHours':
        setError(t('error.tooManyHours', { hours: formatHours(plan.hours, lang) }));
        setHoursText(plainHours(plan.hours));
        return setMode('manual');
    }
    const project = selected!;
    const sameSession = noteGeneration(latest.current.generation);
    const input = buildEntryInput({
      project,
      date: paused.dayIso,
      hours: plan.hours,
      times: plan.times,
      description: effectiveDescription(description, project),
    });
    await whileSubmitting(async () => {
      if (!(await submitEntry(input, project.name))) return;
      const { pushRecent, setDescription } = latest.current;
      pushRecent({ id: project.id, name: project.name });
      stopwatch.setSw((current) => ({ ...current, accumulatedMs: 0, dayIso: todayIso() }));
      setDescription('');
      // A signed-out page no longer keeps the record in step, so the booked
      // stopwatch must not come back at the next sign-in.
      if (!sameSession()) removeRunning();
    });
  }, [latest, submitEntry, whileSubmitting]);

  const submitManual = useCallback(async () => {
    const { selected, description, t, setError } = latest.current;
    if (!selected) return setError(t('error.chooseProject'));
    const hours = parseHours(hoursText);
    if (hours === null) return setError(t('error.invalidHours'));
    const input = buildEntryInput({ project: selected, date: todayIso(), hours, description: effectiveDescription(description, selected) });
    await whileSubmitting(async () => {
      if (!(await submitEntry(input, selected.name))) return;
      latest.current.pushRecent({ id: selected.id, name: selected.name });
      setHoursText('');
      latest.current.setDescription('');
    });
  }, [latest, hoursText, submitEntry, whileSubmitting]);

  const stepHours = useCallback((step: number) => setHoursText((text) => stepHoursText(text, step)), []);

  const isSending = useCallback(() => sending.current, []);

  return { hoursText, setHoursText, submitting, isSending, stopAndRegister, submitManual, stepHours };
}

export type Registration = ReturnType<typeof useRegistration>;
