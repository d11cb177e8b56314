import type { TimeEntryInput } from '../service';

export interface BookedProject {
  id: string;
  company_id: string;
}

export interface EntryDraft {
  project: BookedProject;
  date: string;
  hours: number;
  times?: { start: string; end: string };
  description: string | null;
}

/** Each submission gets its own idempotency key; a resend from the queue reuses it. */
export function buildEntryInput(draft: EntryDraft, clientUuid: string = crypto.randomUUID()): TimeEntryInput {
  const { project, date, hours, times, description } = draft;
  return {
    company_id: project.company_id,
    project_id: project.id,
    date,
    hours,
    ...(times ? { start_time: times.start, end_time: times.end } : {}),
    description,
    billable: true,
    client_uuid: clientUuid,
  };
}
