import { type RefObject, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { type GenerationRef, noteGeneration } from '../auth';
import type { Translator } from '../i18n';
import { useLatest } from '../useLatest';
import { type RecentProject, pushRecent as storeRecent, readRecents } from './recents';
import {
  type Project,
  colorFor as colorIn,
  projectColors,
  projectGroups,
  projectLabel as labelIn,
  selectedProject as selectedIn,
  selectionAfterLoad,
} from './rules';

export interface ProjectsDeps {
  listProjects: () => Promise<Project[]>;
  /** The sign-out counter: a reply that arrives after it changed is dropped. */
  generation: GenerationRef;
  /** Shows a failure on the error line; a lost session signs out. */
  showError: (failure: unknown) => void;
  t: Translator;
}

/**
 * The project list, the selection, the picker, the typed description and the
 * recent projects: the state behind the picker and everything that books on
 * the selected project.
 */
export function useProjects(deps: ProjectsDeps) {
  const [projects, setProjects] = useState<Project[]>([]);
  const [selectedProjectId, setSelectedProjectId] = useState('');
  const [pickerOpen, setPickerOpen] = useState(false);
  const [description, setDescription] = useState('');
  const [recents, setRecents] = useState<RecentProject[]>(readRecents);
  const pickerWrapRef = useRef<HTMLDivElement>(null);

  // loadProjects stays the same function across renders (focus and start-up
  // handlers keep it), so it reads the current dependencies through a ref.
  const latest = useLatest(deps);

  const loadProjects = useCallback(async () => {
    const { listProjects, generation } = latest.current;
    const stillCurrent = noteGeneration(generation);
    try {
      const list = await listProjects();
      if (!stillCurrent()) return;
      setProjects(list);
      setSelectedProjectId((current) => selectionAfterLoad(current, list));
    } catch (failure) {
      if (stillCurrent()) latest.current.showError(failure);
    }
  }, [latest]);

  const { t } = deps;
  const groups = useMemo(() => projectGroups(projects, t), [projects, t]);
  const colors = useMemo(() => projectColors(projects), [projects]);
  const selected = useMemo(() => selectedIn(projects, selectedProjectId), [projects, selectedProjectId]);
  const colorFor = useCallback((id: string) => colorIn(colors, id), [colors]);
  const projectLabel = useCallback((id: string) => labelIn(projects, id), [projects]);

  const pushRecent = useCallback((project: RecentProject) => {
    setRecents(storeRecent(project));
  }, []);

  const togglePicker = useCallback(() => setPickerOpen((open) => !open), []);
  const closePicker = useCallback(() => setPickerOpen(false), []);
  const choose = useCallback((id: string) => {
    setSelectedProjectId(id);
    setPickerOpen(false);
  }, []);

  /** What a sign-out empties; the selection and the recent list stay. */
  const resetForSignOut = useCallback(() => {
    setProjects([]);
    setPickerOpen(false);
    setDescription('');
  }, []);

  useCloseOnOutsidePress(pickerOpen, pickerWrapRef, closePicker);
  useCloseOnEscape(pickerOpen, closePicker);

  return {
    projects,
    groups,
    selectedProjectId,
    setSelectedProjectId,
    selected,
    colorFor,
    projectLabel,
    loadProjects,
    pickerOpen,
    pickerWrapRef,
    togglePicker,
    closePicker,
    choose,
    description,
    setDescription,
    recents,
    pushRecent,
    resetForSignOut,
  };
}

export type ProjectsState = ReturnType<typeof useProjects>;

/**
 * Closes the open list on a mouse press outside the picker. The listener
 * exists only while the list is open; a press on the button itself is left
 * to the button's own toggle.
 */
function useCloseOnOutsidePress(open: boolean, wrapRef: RefObject<HTMLElement | null>, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const wrap = wrapRef.current;
      if (wrap && event.target instanceof Node && wrap.contains(event.target)) return;
      close();
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open, wrapRef, close]);
}

/**
 * Escape closes the open list and does nothing else. The popover's own Escape
 * handler hides the window only when it sees the list closed, so it must read
 * the list state of the render in which the key arrived, as this one does.
 */
function useCloseOnEscape(open: boolean, close: () => void) {
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, close]);
}
