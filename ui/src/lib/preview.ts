import { useState } from 'react';
import { cachedAccount } from './cachedAccount';
import { config } from '../config';
import { raise, useWindowEvent, WINDOW_EVENTS } from './events';
import { readString, removeKey, STORAGE_KEYS, writeString } from './storage';

// The hidden staff-only preview mode and the feature flags that hang off it.
// Only a staff account can leave "user"; for staff the default is "internal".

export type PreviewMode = 'user' | 'demo' | 'internal';

export function isStaff(): boolean {
  const email = cachedAccount()?.email.toLowerCase();
  return email !== undefined && config.staffEmails.includes(email);
}

export function previewMode(): PreviewMode {
  if (!isStaff()) return 'user';
  const stored = readString(STORAGE_KEYS.previewMode);
  return stored === 'user' || stored === 'demo' ? stored : 'internal';
}

export function setPreviewMode(mode: PreviewMode): void {
  if (mode === 'internal') removeKey(STORAGE_KEYS.previewMode);
  else writeString(STORAGE_KEYS.previewMode, mode);
  raise(WINDOW_EVENTS.previewMode);
}

/** The mode, re-read whenever it changes in this window or another one. */
export function usePreviewMode(): PreviewMode {
  const [mode, setMode] = useState(previewMode);
  useWindowEvent(WINDOW_EVENTS.previewMode, () => setMode(previewMode()));
  useWindowEvent('storage', () => setMode(previewMode()));
  return mode;
}

export const FEATURE_FLAGS = [
  { name: 'codex_onboarding', label: 'Codex / ChatGPT option in onboarding (public when Codex is installed)' },
  { name: 'bot_import', label: 'Import bots from Claude Code and Grok Bot (now public, no longer gated)' },
  { name: 'members_teams', label: 'Members and teams' },
  { name: 'outlook_page', label: 'Outlook page' },
  { name: 'routines_editor', label: 'Routines editor' },
  { name: 'classic_view', label: 'Classic view switch' },
  { name: 'old_config_marketplace', label: 'Old config-pack marketplace' },
  { name: 'own_gpu_models', label: 'Run your own model on a RunPod GPU (My models)' },
  {
    name: 'old_settings_tabs',
    label: 'Older settings tabs under Account (AI mode, Agents, Automations, AI access, About me)',
  },
] as const;

export type FeatureFlag = (typeof FEATURE_FLAGS)[number]['name'];

export function flagOn(_flag: FeatureFlag, mode: PreviewMode = previewMode()): boolean {
  return mode === 'internal';
}

export function useFlag(flag: FeatureFlag): boolean {
  return flagOn(flag, usePreviewMode());
}

// ---- the classic view switch and the start screen ----------------------

export function classicViewOn(): boolean {
  return readString(STORAGE_KEYS.classicView) === '1';
}

export function setClassicView(on: boolean): void {
  writeString(STORAGE_KEYS.classicView, on ? '1' : '0');
  raise(WINDOW_EVENTS.viewMode);
}

export type StartOn = 'memory' | 'bots';

export function startOn(): StartOn {
  return readString(STORAGE_KEYS.startOn) === 'memory' ? 'memory' : 'bots';
}

export function setStartOn(value: StartOn): void {
  writeString(STORAGE_KEYS.startOn, value);
  raise(WINDOW_EVENTS.startOn, value);
}
