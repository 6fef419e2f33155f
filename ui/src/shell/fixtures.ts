import type { Fixture, Script } from './testBridge';
import { onboardingFixtures } from './fixtures/onboarding';
import { aiAppsFixtures } from './fixtures/aiApps';
import { memoryPageFixtures } from './fixtures/memory';
import { notesFixtures } from './fixtures/notes';
import { memoryFixtures } from './fixtures/memories';
import { connectionsFixtures } from './fixtures/connections';
import { botsHomeFixtures } from './fixtures/bots-home';
import { chatFixtures } from './fixtures/chat';
import { settingsFixtures } from './fixtures/settings';
import { botDetailsFixtures } from './fixtures/bot-details';
import { marketplaceFixtures } from './fixtures/marketplace';
import { threadsFixtures } from './fixtures/threads';
import { conversationFixtures } from './fixtures/conversation';
import { claudeFixtures } from './fixtures/claude';
import { approvalsFixtures } from './fixtures/approvals';
import { aiSettingsFixtures } from './fixtures/aiSettings';
import { accountFixtures } from './fixtures/account';
import { dictationFixtures } from './fixtures/dictation';

// Named fixtures for the test bridge (`?testBridge=<name>`). Each one is a
// small, fixed world: what the native side and the brain server answer.

const BRAIN_UP = {
  state: 'ready', memoryCount: 12, aiMode: 'local', ollamaUrl: 'http://127.0.0.1:11434',
  ollamaRunning: true, chatModel: 'llama3', embedModel: 'nomic-embed-text', tovak: true,
};
const BRAIN_DOWN = { state: 'off', memoryCount: 0, ollamaUrl: 'http://127.0.0.1:11434', tovak: false, unavailable: true };

const base: Record<string, Script> = {
  brain_status: { value: BRAIN_UP },
  brain_set: { value: BRAIN_UP },
  cloud_status: { value: { aiMode: 'local', ready: false } },
  local_models_set: { value: { ok: true } },
  capabilities: {
    value: {
      teamFeatures: false, signedIn: false,
      flags: { openaiMode: 'requestable', marketplaceMode: 'requestable', teamMode: 'requestable' },
      features: [], featureRequests: {},
    },
  },
  take_auth_callback_url: { value: null },
  take_import_code: { value: null },
  take_invite_code: { value: null },
  take_openclaw_callback: { value: null },
  roots: { value: { roots: [{ name: 'Home', path: '/home/norva', kind: 'home' }] } },
  data_sources_scan: { value: { markdownLoose: 3, markdownInVaults: 0, pdf: 1, obsidianFound: false, vaultCount: 0, vaults: [] } },
  client_sources_report: { value: { ok: true } },
  'plugin:app|version': { value: '1.0.98' },
  'plugin:updater|check': { value: null },
  'plugin:window|start_dragging': { value: null },
  'plugin:window|is_maximized': { value: false },
};

export const fixtures: Record<string, Fixture> = {
  ready: { commands: base },
  // The brain server answers from the fifth probe on.
  starting: {
    commands: {
      ...base,
      brain_status: { seq: [{ value: BRAIN_DOWN }, { error: 'tovak_down' }, { value: BRAIN_DOWN }, { value: BRAIN_DOWN }, { value: BRAIN_UP }] },
    },
  },
  down: { commands: { ...base, brain_status: { value: BRAIN_DOWN } } },
  import: {
    commands: {
      ...base,
      take_import_code: { seq: [{ value: 'abcd1234' }, { value: null }] },
      pack_by_code: {
        value: {
          ok: true, name: 'Writing kit', description: 'Skills for long-form writing.',
          items: [{ type: 'skill' }, { type: 'skill' }, { type: 'agent' }, { type: 'widget' }],
        },
      },
      config_import_code: { value: { ok: true, applied: ['a', 'b', 'c', 'd'] } },
    },
  },
  update: {
    commands: {
      ...base,
      'plugin:updater|check': { value: { version: '1.1.0', currentVersion: '1.0.98', body: 'Fixes.' } },
    },
  },
  spine: { label: 'spine', commands: base },
  ...memoryPageFixtures(base),
  'spine-fly': { label: 'spine-fly', commands: base },
  ...onboardingFixtures(base),
  ...aiAppsFixtures(base),
  ...notesFixtures(base),
  ...memoryFixtures(base),
  ...connectionsFixtures(base),
  ...botsHomeFixtures(base),
  ...chatFixtures(base),
  ...settingsFixtures(base),
  ...botDetailsFixtures(base),
  ...marketplaceFixtures(base, botsHomeFixtures(base)['bots-home-busy']),
  ...threadsFixtures(base),
  ...conversationFixtures(base),
  ...claudeFixtures(base),
  ...approvalsFixtures(base),
  ...aiSettingsFixtures(base),
  ...accountFixtures(base),
  ...dictationFixtures(base, botsHomeFixtures(base)['bots-home-busy']!),
};
