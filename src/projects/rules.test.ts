import { describe, expect, it } from 'vitest';
import {
  type Project,
  colorFor,
  defaultDescription,
  effectiveDescription,
  projectColors,
  projectGroups,
  projectLabel,
  selectedProject,
  selectionAfterLoad,
} from './rules';

function project(id: string, fields: Partial<Project> = {}): Project {
  return { id, company_id: 'company-a-0001', name: `Project ${id}`, ...fields };
}

// Enough of the translator to see which text and values were asked for.
const t = (key: string, values?: Record<string, string | number>) =>
  `${key}(${values ? Object.values(values).join(',') : ''})`;

describe('projectGroups', () => {
  it('keeps the order in which companies first occur, and list order inside', () => {
    const a1 = project('a1', { company_id: 'A', company_name: 'Alpha' });
    const b1 = project('b1', { company_id: 'B', company_name: 'Beta' });
    const a2 = project('a2', { company_id: 'A', company_name: 'Alpha' });
    expect(projectGroups([a1, b1, a2], t)).toEqual([
      { id: 'A', name: 'Alpha', projects: [a1, a2] },
      { id: 'B', name: 'Beta', projects: [b1] },
    ]);
  });

  it.each([
    ['null', null],
    ['empty', ''],
    ['absent', undefined],
  ])('names a company whose name is %s by the first 8 characters of its id', (_, name) => {
    const p = project('p', { company_id: '12345678-aaaa-bbbb', company_name: name });
    expect(projectGroups([p], t)[0].name).toBe('project.companyFallback(12345678)');
  });

  it("takes the name of the company's first project only", () => {
    const groups = projectGroups(
      [
        project('x', { company_id: 'C', company_name: '' }),
        project('y', { company_id: 'C', company_name: 'Later name' }),
      ],
      t,
    );
    expect(groups.map((g) => g.name)).toEqual(['project.companyFallback(C)']);
  });

  it('gives no groups for no projects', () => {
    expect(projectGroups([], t)).toEqual([]);
  });
});

describe('projectColors and colorFor', () => {
  const list = [
    project('p0', { color: '#2563eB' }),
    project('p1', { color: '#abc' }),
    project('p2', { color: '#1234567' }),
    project('p3', { color: 'red' }),
    project('p4'),
    project('p5', { color: null }),
    project('p6', { color: ' #123456' }),
    project('p7', { color: '#12345G' }),
  ];
  const colors = projectColors(list);

  it.each([
    ['p0', '#2563eB'],
    ['p1', 'var(--dot-2)'],
    ['p2', 'var(--dot-3)'],
    ['p3', 'var(--dot-4)'],
    ['p4', 'var(--dot-5)'],
    ['p5', 'var(--dot-1)'],
    ['p6', 'var(--dot-2)'],
    ['p7', 'var(--dot-3)'],
    ['not-listed', 'var(--dot-1)'],
    ['', 'var(--dot-1)'],
  ])('%s is coloured %s', (id, color) => {
    expect(colorFor(colors, id)).toBe(color);
  });
});

describe('labels and selection', () => {
  const list = [project('11111111-aaaa', { name: 'Alpha' }), project('22222222-bbbb', { name: 'Beta' })];

  it.each([
    ['22222222-bbbb', 'Beta'],
    ['99999999-cccc-dddd', '99999999'],
    ['short', 'short'],
  ])('projectLabel of %s is %s', (id, label) => {
    expect(projectLabel(list, id)).toBe(label);
  });

  it('selectedProject is none for an id outside the list', () => {
    expect(selectedProject(list, '22222222-bbbb')?.name).toBe('Beta');
    expect(selectedProject(list, 'gone')).toBeNull();
    expect(selectedProject(list, '')).toBeNull();
  });

  it.each([
    ['', list, '11111111-aaaa'],
    ['22222222-bbbb', list, '22222222-bbbb'],
    ['gone', list, 'gone'],
    ['', [], ''],
    ['kept', [], 'kept'],
  ])('after a load, selection %j becomes %j', (before, projects, after) => {
    expect(selectionAfterLoad(before, projects)).toBe(after);
  });
});

describe('descriptions', () => {
  it.each([
    [null, null],
    [project('p'), null],
    [project('p', { default_description: null }), null],
    [project('p', { default_description: '   ' }), null],
    [project('p', { default_description: '  Development ' }), 'Development'],
  ])('defaultDescription of %j is %j', (p, text) => {
    expect(defaultDescription(p)).toBe(text);
  });

  it.each([
    ['  Fixing bugs ', project('p', { default_description: 'Dev' }), 'Fixing bugs'],
    ['   ', project('p', { default_description: '  Development ' }), 'Development'],
    ['   ', project('p'), null],
    ['', null, null],
  ])('typed %j gives %j', (typed, p, result) => {
    expect(effectiveDescription(typed, p)).toBe(result);
  });
});
