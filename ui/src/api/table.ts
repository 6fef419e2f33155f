import { forgetAccount, rememberReplyUser, rememberSentEmail } from './account';
import type { CommandArgs, CommandName } from './commands';
import { isSafeExternalUrl } from '../lib/links';

export { isSafeExternalUrl };

// The `api` methods that are not the plain rule. Every command of the native
// table (but the few reached through the command call, `WITHOUT_METHOD`) has
// a method named as the command in camel case, taking the table's keys in the
// table's order, each sent as null when left out (generated from
// src/ipc/command_table.json). A row here replaces that method when its name,
// argument order or defaults differ: method name, command name, argument keys
// in the order the method takes them, and each key's default. A key without
// a default is sent as null when the caller leaves it out. Keys and defaults
// are checked against the command table by the compiler.

type Key<C extends CommandName> = keyof CommandArgs[C] & string;

/** [key] or [key, default]. */
export type Param<C extends CommandName = CommandName> = {
  [K in Key<C>]: readonly [key: K, fallback?: CommandArgs[C][K]];
}[Key<C>];

/** A row as the method builder reads it; the helpers below type each row against its command. */
export interface CommandRow {
  cmd: CommandName;
  /** Positional arguments, in order. */
  args?: readonly (readonly [key: string, fallback?: unknown])[];
  /** The method takes one options object instead of positional arguments. */
  options?: boolean;
  /** Keys always sent with a fixed value. */
  fixed?: Readonly<Record<string, unknown>>;
  /** Keys sent only when given and not empty. */
  optional?: readonly string[];
  /** A refusal text when the call must not leave the page, else null. */
  refuse?: (args: Readonly<Record<string, unknown>>) => string | null;
}

const pos = <C extends CommandName, const P extends readonly Param<C>[]>(cmd: C, ...args: P) => ({ cmd, args });
const opts = <C extends CommandName, const P extends readonly Param<C>[]>(cmd: C, ...args: P) => ({
  cmd,
  args,
  options: true as const,
});

const entityRef = <C extends 'entity_confirm' | 'entity_rename' | 'entity_retype' | 'entity_delete' | 'entity_detach', const P extends readonly Param<C>[]>(
  cmd: C,
  ...extra: P
) => ({ cmd, args: [['key'], ...extra, ['id', null]] as const });


export const COMMANDS = {
  // notes, files and ignore rules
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
  memoriesForSource: { ...pos('list_memories', ['sourcePath'], ['status', 'active'], ['limit', 500]), fixed: { q: '' } satisfies Partial<CommandArgs['list_memories']> },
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
  gmailStatus: opts('gmail_status', ['remote', false]),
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
    ...opts('team_auth0_login', ['baseUrl'], ['teamName']),
    optional: ['accessToken', 'idToken', 'code', 'codeVerifier', 'redirectUri'] as const satisfies readonly Key<'team_auth0_login'>[],
  },

  // the system's settings panes, and every outward link
  openSettingsPane: pos('open_settings_pane', ['url', null]),
  openExternal: {
    ...pos('open_settings_pane', ['url', null]),
    // Outward links leave the app only as http, https or mailto; a bad
    // address is refused here instead of being handed to the system.
    refuse: (args: Readonly<Record<string, unknown>>) => (isSafeExternalUrl(args.url) ? null : 'Only web and mail links can be opened.'),
  },
} as const satisfies Record<string, CommandRow>;

/** What a command's reply changes in the page, whatever method or screen made the call. */
export const AFTER_REPLY: Partial<Record<CommandName, (args: Readonly<Record<string, unknown>>, reply: unknown) => void>> = {
  team_signup: rememberSentEmail,
  team_verify_email: rememberSentEmail,
  team_start: rememberSentEmail,
  team_login: rememberSentEmail,
  capabilities: rememberReplyUser,
  team_session: rememberReplyUser,
  team_auth0_login: rememberReplyUser,
  team_logout: forgetAccount,
};

/** Build the argument object of one call from the method's arguments. */
export function buildArgs(row: CommandRow, given: readonly unknown[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const params: readonly (readonly [string, unknown?])[] = row.args ?? [];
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
