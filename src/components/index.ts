export { Brand, EmptyMark, MARK_BARS, MARK_VIEW_BOX } from './marks';
export { Header, LoadingScreen, MainFrame, MessageLines, Popover, SettingsFrame } from './frames';
export type { MainFrameProps, PopoverProps, SettingsFrameProps } from './frames';
