// Pure rules about the project list: grouping for the picker, colours, labels,
// the selection and the description that an entry carries.

import type { Translator } from '../i18n';
import type { Project } from '../service';

export type { Project };

export interface ProjectGroup {
  id: string;
  name: string;
  projects: Project[];
}

/**
 * One group per company, in the order in which each company first occurs;
 * projects keep their list order inside a group. The name comes from the
 * company's first project only.
 */
export function projectGroups(projects: readonly Project[], t: Translator): ProjectGroup[] {
  const byCompany = new Map<string, ProjectGroup>();
  for (const project of projects) {
    let group = byCompany.get(project.company_id);
    if (!group) {
      group = { id: project.company_id, name: companyName(project, t), projects: [] };
      byCompany.set(project.company_id, group);
    }
    group.projects.push(project);
  }
  return [...byCompany.values()];
}

function companyName(project: Project, t: Translator): string {
  const name = project.company_name;
  if (typeof name === 'string' && name !== '') return name;
  return t('project.companyFallback', { id: project.company_id.slice(0, 8) });
}

export const projectPalette = [
  'var(--dot-1)',
  'var(--dot-2)',
  'var(--dot-3)',
  'var(--dot-4)',
  'var(--dot-5)',
] as const;

const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;

/**
 * Each project's dot colour: its own colour when that is exactly "#rrggbb",
 * else the palette entry at its position in the whole list.
 */
export function projectColors(projects: readonly Project[]): Map<string, string> {
  const colors = new Map<string, string>();
  projects.forEach((project, index) => {
    const own = project.color;
    const color =
      typeof own === 'string' && HEX_COLOR.test(own) ? own : projectPalette[index % projectPalette.length];
    colors.set(project.id, color);
  });
  return colors;
}

/** The colour of a project id; ids outside the list get the first palette colour. */
export function colorFor(colors: ReadonlyMap<string, string>, projectId: string): string {
  return colors.get(projectId) ?? projectPalette[0];
}

/** A project's name, or the first 8 characters of an id that is not in the list. */
export function projectLabel(projects: readonly Project[], projectId: string): string {
  return projects.find((p) => p.id === projectId)?.name ?? projectId.slice(0, 8);
}

/** The selected project, or null when the selection names no listed project. */
export function selectedProject(projects: readonly Project[], selectedId: string): Project | null {
  return projects.find((p) => p.id === selectedId) ?? null;
}

/**
 * The selection after a load: an existing selection stays even when the new
 * list lacks it; an empty one becomes the first project, if any.
 */
export function selectionAfterLoad(selectedId: string, projects: readonly Project[]): string {
  if (selectedId !== '') return selectedId;
  return projects[0]?.id ?? '';
}

/** The project's default description, trimmed; null when there is none. */
export function defaultDescription(project: Project | null): string | null {
  const text = project?.default_description;
  if (typeof text !== 'string') return null;
  const trimmed = text.trim();
  return trimmed === '' ? null : trimmed;
}

/** The description an entry carries: the typed text, else the project's default. */
export function effectiveDescription(typed: string, project: Project | null): string | null {
  const trimmed = typed.trim();
  return trimmed !== '' ? trimmed : defaultDescription(project);
}
