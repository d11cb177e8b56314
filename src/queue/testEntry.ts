import type { TimeEntryInput } from '../service';

/** A small queued entry for the queue's tests; only the key matters to them. */
export function testEntry(clientUuid: string | undefined, hours = 1): TimeEntryInput {
  return {
    company_id: 'c1',
    project_id: 'p1',
    date: '2026-03-02',
    hours,
    description: null,
    billable: true,
    ...(clientUuid === undefined ? {} : { client_uuid: clientUuid }),
  };
}
