// What each command answers when the page runs in a plain browser, outside
// the desktop shell: the command's usual shape with nothing in it, so screens
// render their empty state instead of an error. Commands that act answer a
// sentence saying the action needs the app.

const inApp = (error: string) => ({ ok: false, unavailable: true, error });

const BROWSER_REPLIES: Record<string, unknown> = {
  brain_status: { state: 'off', memoryCount: 0, ollamaUrl: 'http://127.0.0.1:11434', tovak: false, unavailable: true },
  tovak_up: { up: false },
  capabilities: {
    teamFeatures: false,
    signedIn: false,
    flags: { openaiMode: 'requestable', marketplaceMode: 'requestable', teamMode: 'requestable' },
    features: [],
    featureRequests: {},
  },
  take_auth_callback_url: null,
  take_import_code: null,
  take_invite_code: null,
  take_openclaw_callback: null,
  roots: { roots: [], unavailable: true },
  list_memories: { memories: [], semantic: false, unavailable: true },
  local_models_status: {
    ollama: { host: 'http://127.0.0.1:11434', running: false, models: [] },
    lmstudio: { host: 'http://127.0.0.1:1234', running: false, models: [] },
    unavailable: true,
  },
  config_import_code: inApp('Importing a shared setup is available inside the Norva app.'),
  convert_pdf: inApp('PDF conversion is available in the Norva desktop app.'),
  cloud_sync_now: inApp('Cloud sync is available inside the Norva desktop app.'),
  stt_token: inApp('Voice is available inside the Norva desktop app.'),
  feature_request: inApp('Access requests are available inside the Norva app.'),
  open_settings_pane: inApp('Opening links is available inside the Norva app.'),
  claude_mode_config: {
    config: null,
    configText: 'Connect setup is available inside the Norva app.',
    instructions: 'Open Norva as the native app to copy the MCP setup with local paths.',
    unavailable: true,
  },
};

export function browserReply(cmd: string): unknown {
  const reply = Object.prototype.hasOwnProperty.call(BROWSER_REPLIES, cmd) ? BROWSER_REPLIES[cmd] : { unavailable: true };
  // A fresh copy, so a screen that mutates its reply cannot poison the table.
  return reply === null ? null : structuredClone(reply);
}
