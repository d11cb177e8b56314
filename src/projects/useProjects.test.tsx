// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { DescriptionField } from './DescriptionField';
import { ProjectPicker } from './ProjectPicker';
import { type Project, defaultDescription } from './rules';
import { type ProjectsDeps, type ProjectsState, useProjects } from './useProjects';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const t = (key: string, values?: Record<string, string | number>) =>
  values ? `${key}:${Object.values(values).join(',')}` : key;

const alpha: Project = { id: 'alpha-id-1', company_id: 'A', company_name: 'Acme', name: 'Alpha', color: '#2563EB', default_description: ' Dev ' };
const beta: Project = { id: 'beta-id-22', company_id: 'B', company_name: 'Bolt', name: 'Beta' };
const gamma: Project = { id: 'gamma-id-3', company_id: 'A', company_name: 'Acme', name: 'Gamma' };

// A service call whose reply the test hands out when it wants to.
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

interface Harness {
  state: () => ProjectsState;
  generation: { current: number };
  showError: ReturnType<typeof vi.fn>;
}

// The picker and description field wired to the hook as the main screen wires them.
function renderPicker(listProjects: ProjectsDeps['listProjects'], opts: { disabled?: boolean } = {}): Harness {
  const generation = { current: 0 };
  const showError = vi.fn();
  let latest!: ProjectsState;
  function Screen() {
    const p = useProjects({ listProjects, generation, showError, t });
    latest = p;
    return (
      <div>
        <ProjectPicker
          t={t}
          groups={p.groups}
          hasProjects={p.projects.length > 0}
          selected={p.selected}
          colorFor={p.colorFor}
          open={p.pickerOpen}
          disabled={opts.disabled ?? false}
          wrapRef={p.pickerWrapRef}
          onToggle={p.togglePicker}
          onChoose={p.choose}
        />
        <DescriptionField
          t={t}
          value={p.description}
          defaultText={defaultDescription(p.selected)}
          showLabel={false}
          onChange={p.setDescription}
        />
        <p>outside</p>
      </div>
    );
  }
  render(<Screen />);
  return { state: () => latest, generation, showError };
}

const button = () => document.querySelector('.popbtn') as HTMLButtonElement;
const dotColor = (el: Element) => (el.querySelector('.dot') as HTMLElement).style.background;

async function load(h: Harness) {
  await act(() => h.state().loadProjects());
}

describe('loading projects', () => {
  it('selects the first project on the first load and keeps a selection on reloads', async () => {
    let reply = [alpha, beta];
    const h = renderPicker(async () => reply);
    await load(h);
    expect(h.state().selectedProjectId).toBe('alpha-id-1');
    act(() => h.state().choose('beta-id-22'));
    reply = [gamma];
    await load(h);
    expect(h.state().selectedProjectId).toBe('beta-id-22');
    expect(h.state().projects).toEqual([gamma]);
    // The kept selection is not listed: it counts as none.
    expect(h.state().selected).toBeNull();
    expect(button().textContent).toContain('project.choose');
    expect(dotColor(button())).toBe('var(--dot-1)');
  });

  it('leaves the selection empty and shows project.none for an empty list', async () => {
    const h = renderPicker(async () => []);
    await load(h);
    expect(h.state().selectedProjectId).toBe('');
    expect(button().textContent).toContain('project.none');
  });

  it('passes a failure to showError and keeps list and selection', async () => {
    let fail = false;
    const h = renderPicker(async () => {
      if (fail) throw 'Netwerkfout: timeout';
      return [alpha];
    });
    await load(h);
    fail = true;
    await load(h);
    expect(h.showError).toHaveBeenCalledWith('Netwerkfout: timeout');
    expect(h.state().projects).toEqual([alpha]);
    expect(h.state().selectedProjectId).toBe('alpha-id-1');
  });

  it.each(['reply', 'failure'])('drops a %s that arrives after a sign-out', async (outcome) => {
    const call = deferred<Project[]>();
    const h = renderPicker(() => call.promise);
    const loading = h.state().loadProjects();
    h.generation.current += 1;
    await act(async () => {
      if (outcome === 'reply') call.resolve([alpha]);
      else call.reject('Sessie verlopen');
      await loading;
    });
    expect(h.state().projects).toEqual([]);
    expect(h.state().selectedProjectId).toBe('');
    expect(h.showError).not.toHaveBeenCalled();
  });

  it('lets the load that finishes last win', async () => {
    const first = deferred<Project[]>();
    const second = deferred<Project[]>();
    const calls = [first, second];
    const h = renderPicker(() => calls.shift()!.promise);
    const a = h.state().loadProjects();
    const b = h.state().loadProjects();
    await act(async () => {
      second.resolve([beta]);
      await b;
      first.resolve([alpha, gamma]);
      await a;
    });
    expect(h.state().projects).toEqual([alpha, gamma]);
  });
});

describe('the picker', () => {
  async function openPicker(projects: Project[], opts?: { disabled?: boolean }) {
    const h = renderPicker(async () => projects, opts);
    await load(h);
    fireEvent.click(button());
    return h;
  }

  it('shows a header per company only when there is more than one company', async () => {
    await openPicker([alpha, beta, gamma]);
    expect([...document.querySelectorAll('.menu-group')].map((g) => g.textContent)).toEqual(['Acme', 'Bolt']);
    expect(screen.getAllByRole('option').map((o) => o.textContent)).toEqual(['✓Alpha', 'Gamma', 'Beta']);
    cleanup();
    await openPicker([alpha, gamma]);
    expect(document.querySelectorAll('.menu-group')).toHaveLength(0);
    expect(screen.getAllByRole('option')).toHaveLength(2);
  });

  it('marks the selected option and colours each dot', async () => {
    await openPicker([alpha, beta, gamma]);
    const [a, g, b] = screen.getAllByRole('option');
    expect(a.getAttribute('aria-selected')).toBe('true');
    expect(a.className).toBe('menu-item selected');
    expect(b.getAttribute('aria-selected')).toBe('false');
    expect(dotColor(a)).toBe('rgb(37, 99, 235)');
    expect(dotColor(b)).toBe('var(--dot-2)');
    expect(dotColor(g)).toBe('var(--dot-3)');
    expect(button().getAttribute('aria-expanded')).toBe('true');
    expect(button().className).toBe('popbtn open');
  });

  it('closes on a choice and keeps the typed description', async () => {
    const h = await openPicker([alpha, beta]);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Meeting' } });
    fireEvent.click(screen.getByRole('option', { name: /Beta/ }));
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(h.state().selectedProjectId).toBe('beta-id-22');
    expect(button().textContent).toContain('Beta');
    expect((screen.getByRole('textbox') as HTMLInputElement).value).toBe('Meeting');
  });

  it.each([
    ['a press outside', () => fireEvent.mouseDown(screen.getByText('outside'))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
    ['a second click on the button', () => fireEvent.click(button())],
  ])('closes on %s', async (_, act) => {
    await openPicker([alpha, beta]);
    act();
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it.each([
    ['a press inside the list', () => fireEvent.mouseDown(screen.getByRole('listbox'))],
    ['another key', () => fireEvent.keyDown(window, { key: 'Enter' })],
  ])('stays open on %s', async (_, act) => {
    await openPicker([alpha, beta]);
    act();
    expect(screen.getByRole('listbox')).toBeTruthy();
  });

  it('closes at sign-out, emptying list and description but keeping the selection', async () => {
    const h = await openPicker([alpha, beta]);
    fireEvent.change(screen.getByRole('textbox'), { target: { value: 'Meeting' } });
    act(() => h.state().resetForSignOut());
    expect(screen.queryByRole('listbox')).toBeNull();
    expect(h.state().projects).toEqual([]);
    expect(h.state().description).toBe('');
    expect(h.state().selectedProjectId).toBe('alpha-id-1');
  });

  it('cannot open while the stopwatch runs', async () => {
    await openPicker([alpha], { disabled: true });
    expect(button().disabled).toBe(true);
    expect(screen.queryByRole('listbox')).toBeNull();
  });

  it('opens an empty list when there are no projects', async () => {
    await openPicker([]);
    expect(screen.getByRole('listbox').children).toHaveLength(0);
  });
});

describe('the description field', () => {
  it('shows the default description as placeholder, else the plain one', async () => {
    const h = renderPicker(async () => [alpha, beta]);
    await load(h);
    const field = screen.getByRole('textbox') as HTMLInputElement;
    expect(field.placeholder).toBe('description.placeholderDefault:Dev');
    act(() => h.state().choose('beta-id-22'));
    expect(field.placeholder).toBe('description.placeholder');
    expect(field.maxLength).toBe(255);
  });
});

describe('recent projects in the hook', () => {
  it('starts from storage and takes each push', () => {
    localStorage.setItem('zuna-timer.recents', '[{"id":"old","name":"Old"}]');
    const h = renderPicker(async () => []);
    expect(h.state().recents).toEqual([{ id: 'old', name: 'Old' }]);
    act(() => h.state().pushRecent(alpha));
    expect(h.state().recents).toEqual([
      { id: 'alpha-id-1', name: 'Alpha' },
      { id: 'old', name: 'Old' },
    ]);
  });
});
