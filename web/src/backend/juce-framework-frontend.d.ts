// Types of JUCE's own frontend module (the parts the page uses). The module is
// taken from the JUCE tree at build time; see vite.config.ts.
declare module "juce-framework-frontend" {
  export interface ListenerList {
    addListener(fn: (payload?: unknown) => void): number;
    removeListener(id: number): void;
  }

  export interface SliderProperties {
    start: number;
    end: number;
    skew: number;
    name: string;
    label: string;
    numSteps: number;
    interval: number;
    parameterIndex: number;
  }

  export interface SliderState {
    readonly name: string;
    properties: SliderProperties;
    valueChangedEvent: ListenerList;
    propertiesChangedEvent: ListenerList;
    setNormalisedValue(value: number): void;
    sliderDragStarted(): void;
    sliderDragEnded(): void;
    getScaledValue(): number;
    getNormalisedValue(): number;
  }

  export interface ToggleState {
    readonly name: string;
    valueChangedEvent: ListenerList;
    propertiesChangedEvent: ListenerList;
    getValue(): boolean;
    setValue(value: boolean): void;
  }

  export interface ComboBoxState {
    readonly name: string;
    properties: { name: string; parameterIndex: number; choices: string[] };
    valueChangedEvent: ListenerList;
    propertiesChangedEvent: ListenerList;
    getChoiceIndex(): number;
    setChoiceIndex(index: number): void;
  }

  export function getNativeFunction(name: string): (...args: unknown[]) => Promise<unknown>;
  export function getSliderState(name: string): SliderState;
  export function getToggleState(name: string): ToggleState;
  export function getComboBoxState(name: string): ComboBoxState;
  export function getBackendResourceAddress(path: string): string;
}
