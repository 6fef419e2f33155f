import { useMemo, useState, type ReactNode } from 'react';
import { readCapabilities } from '../api/replies/team';
import { AppStateProvider, useCapabilities, type AiMode, type AppState, type Theme } from '../frame/appState';

/**
 * What the frame would provide, for a screen drawn alone. The theme and AI mode
 * start as given and change as the screen sets them; the capabilities are the
 * given reply, else read from the test's shell as the frame reads them.
 */
export interface TestAppState {
  theme?: Theme;
  aiMode?: AiMode;
  /** A `capabilities` reply, read as the frame reads it. */
  capabilities?: unknown;
  setTheme?: (t: Theme) => void;
  setAiMode?: (m: AiMode) => void;
  refreshCapabilities?: () => void;
}

function Provide({ given, children }: { given: TestAppState; children: ReactNode }) {
  const [theme, setThemeNow] = useState<Theme>(given.theme ?? 'light');
  const [aiMode, setAiModeNow] = useState<AiMode>(given.aiMode ?? 'local');
  const fromShell = useCapabilities(given.capabilities === undefined);
  const value = useMemo<AppState>(
    () => ({
      theme,
      setTheme: (t) => {
        setThemeNow(t);
        given.setTheme?.(t);
      },
      aiMode,
      setAiMode: (m) => {
        setAiModeNow(m);
        given.setAiMode?.(m);
      },
      capabilities: given.capabilities === undefined ? fromShell.capabilities : readCapabilities(given.capabilities),
      refreshCapabilities: () => {
        if (given.capabilities === undefined) fromShell.refresh();
        given.refreshCapabilities?.();
      },
    }),
    [theme, aiMode, given, fromShell],
  );
  return <AppStateProvider value={value}>{children}</AppStateProvider>;
}

/** `ui` inside the frame's shared state. */
export function withAppState(ui: ReactNode, given: TestAppState = {}) {
  return <Provide given={given}>{ui}</Provide>;
}
