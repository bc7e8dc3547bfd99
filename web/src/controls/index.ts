// The page's shared input controls and the size cache of canvas views.
export { Knob, type KnobProps } from "./Knob";
export { Toggle, type ToggleProps } from "./Toggle";
export { Segmented, type SegmentedProps } from "./Segmented";
export { TabBar, type TabBarProps, type TabEntry } from "./TabBar";
export { Dropdown, type DropdownOption, type DropdownProps } from "./Dropdown";
export { elementSize, watchSize, type Size } from "./elementSize";
export { PanelInfo } from "./PanelInfo";
export { NameField, type NameFieldProps } from "./NameField";
