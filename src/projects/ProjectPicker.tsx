import type { RefObject } from 'react';
import type { Translator } from '../i18n';
import type { Project, ProjectGroup } from './rules';

export interface ProjectPickerProps {
  t: Translator;
  groups: ProjectGroup[];
  hasProjects: boolean;
  /** The selected project, or null when the selection is not listed. */
  selected: Project | null;
  colorFor: (projectId: string) => string;
  open: boolean;
  /** True while the stopwatch runs: the project cannot change then. */
  disabled: boolean;
  wrapRef: RefObject<HTMLDivElement | null>;
  onToggle: () => void;
  onChoose: (projectId: string) => void;
}

export function ProjectPicker(props: ProjectPickerProps) {
  const { t, open, wrapRef } = props;
  return (
    <>
      <div className="label">{t('project.label')}</div>
      <div className="popbtn-wrap" ref={wrapRef}>
        <PickerButton {...props} />
        {open && <PickerList {...props} />}
      </div>
    </>
  );
}

function PickerButton({ t, hasProjects, selected, colorFor, open, disabled, onToggle }: ProjectPickerProps) {
  const name = selected?.name ?? t(hasProjects ? 'project.choose' : 'project.none');
  return (
    <button
      type="button"
      className={open ? 'popbtn open' : 'popbtn'}
      aria-haspopup="listbox"
      aria-expanded={open}
      disabled={disabled}
      onClick={onToggle}
    >
      <span className="dot" style={{ background: colorFor(selected?.id ?? '') }} />
      <span className="popbtn-name">{name}</span>
      <span className="popbtn-ind" aria-hidden="true">
        <span>▲</span>
        <span>▼</span>
      </span>
    </button>
  );
}

function PickerList({ groups, selected, colorFor, onChoose }: ProjectPickerProps) {
  const withHeaders = groups.length > 1;
  return (
    <div className="menu" role="listbox">
      {groups.map((group) => (
        <div key={group.id} role="group" aria-label={withHeaders ? group.name : undefined}>
          {withHeaders && <div className="menu-group">{group.name}</div>}
          {group.projects.map((project) => {
            const isSelected = project.id === selected?.id;
            return (
              <button
                key={project.id}
                type="button"
                role="option"
                aria-selected={isSelected}
                className={isSelected ? 'menu-item selected' : 'menu-item'}
                onClick={() => onChoose(project.id)}
              >
                <span className="menu-check">{isSelected ? '✓' : ''}</span>
                <span className="dot" style={{ background: colorFor(project.id) }} />
                <span className="menu-name">{project.name}</span>
              </button>
            );
          })}
        </div>
      ))}
    </div>
  );
}
