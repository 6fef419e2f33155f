// The one table of named commands the interface calls: method name, command
// name, argument keys in the order the method takes them, and each key's
// default. A key without a default is sent as null when the caller leaves it
// out. Screens that need a command add its row here; nothing else changes.

/** [key] or [key, default]. */
export type Param = readonly [key: string, fallback?: unknown];

export interface CommandRow {
  cmd: string;
  /** Positional arguments, in order. */
  args?: readonly Param[];
  /** The method takes one options object instead of positional arguments. */
  options?: boolean;
  /** Keys always sent with a fixed value. */
  fixed?: Readonly<Record<string, unknown>>;
  /** Keys sent only when given and not empty. */
  optional?: readonly string[];
}

const none = (cmd: string): CommandRow => ({ cmd });
const pos = (cmd: string, ...args: Param[]): CommandRow => ({ cmd, args });
const opts = (cmd: string, ...args: Param[]): CommandRow => ({ cmd, args, options: true });

const entityRef = (cmd: string, ...extra: Param[]): CommandRow => pos(cmd, ['key'], ...extra, ['id', null]);

export const COMMANDS = {
  // brain and readiness
  brainStatus: none('brain_status'),
  brainSet: pos('brain_set', ['state']),
  tovakUp: none('tovak_up'),
  tovakProgress: none('tovak_progress'),
  buildCoverage: pos('build_coverage', ['root', null]),
  cloudStatus: none('cloud_status'),
  localModelsSet: pos('local_models_set', ['settings']),
  capabilities: none('capabilities'),

  // deep links
  takeAuthCallbackUrl: none('take_auth_callback_url'),
  takeImportCode: none('take_import_code'),
  takeInviteCode: none('take_invite_code'),
  takeOpenclawCallback: none('take_openclaw_callback'),

  // shared set-ups
  packByCode: pos('pack_by_code', ['code']),
  configImportCode: pos('config_import_code', ['importCode']),

  // notes, files and ignore rules
  roots: none('roots'),
  listDir: pos('list_dir', ['path'], ['includeIgnored', false]),
  addIgnore: pos('add_ignore', ['path'], ['kind', 'folder'], ['ai', false]),
  ignoreMemoryCount: pos('ignore_memory_count', ['path'], ['kind', 'file']),
  ignoreCascade: pos('ignore_cascade', ['path'], ['kind', 'file'], ['removeMemories', true]),
  unignoreReprocess: pos('unignore_reprocess', ['path'], ['kind', 'file'], ['root', null]),
  buildIndex: pos('build_index', ['root'], ['force', false]),
  searchNotes: pos('search_notes', ['root'], ['q'], ['limit', 20]),
  searchSemantic: pos('search_semantic', ['root'], ['q'], ['limit', 8]),
  scanFolders: pos('notes_scan_folders', ['force', false]),
  dismissDiscoveredFolder: pos('notes_scan_dismiss', ['path']),

  // memories and entities
  listMemories: pos('list_memories', ['q', ''], ['status', 'active'], ['limit', 1000]),
  memoriesForSource: { cmd: 'list_memories', args: [['sourcePath'], ['status', 'active'], ['limit', 500]], fixed: { q: '' } },
  listEntities: pos('entities_list', ['q', ''], ['type', null], ['status', 'active'], ['limit', 50], ['offset', 0], ['onlyLinked', false]),
  resolveEntity: pos('entities_resolve', ['text'], ['root', null], ['limit', 5]),
  entityRecall: opts('entity_recall', ['key', null], ['id', null], ['query', ''], ['root', null], ['includeHierarchy', null]),
  entityBundle: pos('entity_bundle', ['key'], ['includeHierarchy', null], ['id', null]),
  buildEntities: pos('entities_build', ['force', false]),
  extractEntities: pos('entities_extract', ['root', null], ['maxNotes', null]),
  confirmEntity: entityRef('entity_confirm'),
  renameEntity: entityRef('entity_rename', ['name']),
  retypeEntity: entityRef('entity_retype', ['type']),
  deleteEntity: entityRef('entity_delete'),
  detachMemory: entityRef('entity_detach', ['memoryId']),
  mergeEntities: pos('entity_merge', ['survivorKey'], ['loserKey'], ['keepName', null], ['survivorId', null], ['loserId', null]),
  addRelationship: pos('entity_add_relationship', ['fromKey'], ['toKey'], ['relation']),
  setRelationship: pos('entity_set_relationship', ['relId'], ['state']),
  manualAddEntity: pos('entity_manual_add', ['name'], ['type', 'other'], ['root', null]),
  inboxResolve: pos('inbox_resolve', ['id'], ['action', 'dismiss'], ['answer', null]),
  forgetApply: pos('forget_apply', ['topic'], ['mode'], ['memories', []], ['files', []]),

  // sources
  dataSourcesScan: pos('data_sources_scan', ['path']),
  notionStatus: none('notion_status'),
  brevixStatus: none('brevix_status'),
  dictationStatus: none('dictation_status'),
  linkedinStatus: none('linkedin_status'),
  websiteStatus: none('website_status'),
  aiAppsState: none('ai_apps_state'),
  gmailStatus: opts('gmail_status', ['remote', false]),
  gmailImapStatus: none('gmail_imap_status'),
  gdriveStatus: opts('gdrive_status', ['fresh', false]),
  brevixSync: opts('brevix_sync', ['mode', 'commit'], ['limit', null], ['reextract', false]),
  notionSync: opts('notion_sync', ['mode', 'commit'], ['limit', null], ['reextract', false]),
  dictationImport: opts('dictation_import', ['source'], ['mode', 'commit'], ['limit', null], ['force', false]),
  gmailDisconnect: opts('gmail_disconnect', ['deleteMemories', false]),
  gmailImapDisconnect: opts('gmail_imap_disconnect', ['deleteMemories', false]),
  gdriveDisconnect: opts('gdrive_disconnect', ['deleteMemories', false]),
  gdriveGoogleDisconnect: opts('gdrive_google_disconnect', ['deleteMemories', false]),
  gdriveListFiles: opts('gdrive_list_files', ['query', ''], ['page', 1], ['fresh', false]),
  linkedinImportNow: opts('linkedin_import_now', ['mode', 'commit'], ['limit', null]),
  linkedinSync: opts('linkedin_sync', ['mode', 'commit'], ['limit', null]),
  websiteScan: opts('website_scan', ['mode', 'commit'], ['maxPages', null], ['siteId', null], ['forceFull', false]),
  openaimodeApplyBridge: pos('openaimode_apply_bridge', ['operation'], ['dryRun', true]),

  // reports
  reportOnboardingStage: pos('onboarding_stage_set', ['stage']),
  reportEvent: pos('client_event_report', ['event'], ['stage', null], ['props', null]),
  reportSources: pos('client_sources_report', ['sources']),

  // account, team and sync
  setCloudMode: pos('cloud_sync_mode', ['mode']),
  auditList: pos('audit_list', ['filter', {}]),
  auditExport: pos('audit_export', ['filter', {}]),
  featureRequest: pos('feature_request', ['featureKey'], ['message', '']),
  teamSignup: opts('team_signup', ['baseUrl', null], ['email'], ['password'], ['name', ''], ['teamName', null]),
  teamVerifyEmail: opts('team_verify_email', ['baseUrl', null], ['email'], ['code']),
  teamStart: opts('team_start', ['baseUrl', null], ['email']),
  teamLogin: pos('team_login', ['email'], ['password'], ['baseUrl', null]),
  teamAuth0Login: {
    cmd: 'team_auth0_login',
    args: [['baseUrl'], ['teamName']],
    options: true,
    optional: ['accessToken', 'idToken', 'code', 'codeVerifier', 'redirectUri'],
  },
  teamSession: none('team_session'),
  teamLogout: none('team_logout'),

  // the system's settings panes, and every outward link
  openSettingsPane: pos('open_settings_pane', ['url', null]),
  openExternal: pos('open_settings_pane', ['url', null]),
} as const satisfies Record<string, CommandRow>;

export type ApiMethod = keyof typeof COMMANDS;

/** Build the argument object of one call from the method's arguments. */
export function buildArgs(row: CommandRow, given: readonly unknown[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const params = row.args ?? [];
  if (row.options) {
    const o = (given[0] ?? {}) as Record<string, unknown>;
    for (const [key, fallback] of params) out[key] = o[key] ?? (fallback === undefined ? null : fallback);
    for (const key of row.optional ?? []) {
      const v = o[key];
      if (v !== undefined && v !== null && v !== '') out[key] = v;
    }
  } else {
    params.forEach(([key, fallback], i) => {
      const v = given[i];
      out[key] = v ?? (fallback === undefined ? null : fallback);
    });
  }
  return { ...out, ...row.fixed };
}
