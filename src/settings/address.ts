// Addresses the settings view shows and opens: the web application's page of
// time entries, filtered on the selected project when there is one.

export interface ProjectRef {
  id: string;
  name: string;
}

/**
 * The web application's time-entries page for `appUrl`. Both values are
 * encoded as URI components, so a name with "&", "=" or blanks cannot break
 * the query apart.
 */
export function webAppAddress(appUrl: string, project: ProjectRef | null | undefined): string {
  const query = project
    ? `?project_id=${encodeURIComponent(project.id)}&project_name=${encodeURIComponent(project.name)}`
    : '';
  return `${appUrl}/time-entries${query}`;
}

/** The address as the connected-to row shows it: without "http://" or "https://". */
export function withoutScheme(url: string): string {
  return url.replace(/^https?:\/\//, '');
}
