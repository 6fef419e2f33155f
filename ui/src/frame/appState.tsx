import { createContext, useContext, useMemo } from 'react';
import { api } from '../api/call';
import { DEFAULT_CAPABILITIES, readCapabilities, type Capabilities } from '../api/replies/team';
import { usePolled } from '../api/latest';

// What the whole window shares, whatever screen shows: the theme, the AI
// mode and what the signed-in account may use. The frame holds them; a
// screen asks for them here instead of having them handed down through
// every screen between.

export type Theme = 'light' | 'dark';
export type AiMode = 'local' | 'cloud' | 'managed' | 'subscription';

export interface AppState {
  theme: Theme;
  setTheme: (t: Theme) => void;
  aiMode: AiMode;
  setAiMode: (m: AiMode) => void;
  capabilities: Capabilities;
  /** Read the account's capabilities again (after a sign-in or sign-out). */
  refreshCapabilities: () => void;
}

const Context = createContext<AppState | null>(null);

export const AppStateProvider = Context.Provider;

export function useAppState(): AppState {
  const state = useContext(Context);
  if (!state) throw new Error('useAppState is used outside the frame that provides it');
  return state;
}

/**
 * The account's capabilities, read when `active` turns true (the app shown
 * after onboarding or sign-up) and whenever asked. A reply equal to the last
 * keeps the same value, so screens reading it do not draw again; a failed
 * read keeps the last answer, and at first the defaults.
 */
export function useCapabilities(active: boolean): { capabilities: Capabilities; refresh: () => void } {
  const polled = usePolled(() => api.capabilities(), 0, active);
  const reply = polled.data;
  const capabilities = useMemo(() => (reply === undefined ? DEFAULT_CAPABILITIES : readCapabilities(reply)), [reply]);
  return { capabilities, refresh: polled.refresh };
}

/** The value the frame provides, kept the same object while nothing in it changed. */
export function useAppStateValue(
  theme: Theme,
  setTheme: (t: Theme) => void,
  aiMode: AiMode,
  setAiMode: (m: AiMode) => void,
  capabilitiesActive: boolean,
): AppState {
  const { capabilities, refresh } = useCapabilities(capabilitiesActive);
  return useMemo(
    () => ({ theme, setTheme, aiMode, setAiMode, capabilities, refreshCapabilities: refresh }),
    [theme, setTheme, aiMode, setAiMode, capabilities, refresh],
  );
}
