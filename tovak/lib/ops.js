'use strict';
// Every operation the native core may call, by name, and what answers it.
// An operation this server cannot do honestly (it needs a language model, the
// network, or its command is not built yet) answers the one `notAvailable`
// failure, so filling one in later means replacing its entry in HANDLERS.

const fs = require('node:fs');
const path = require('node:path');

const { UserError } = require('./errors');
const locations = require('./locations');
const { memoriesList, activeCount } = require('./memories');
const agents = require('./agents');
const views = require('./views');

const OPERATIONS = Object.freeze([
  'about_you_edit', 'about_you_list', 'about_you_remove', 'agent_delete_rule', 'agent_key_issue',
  'agent_key_revoke', 'agent_key_rotate', 'agent_keys_list', 'agent_set', 'agent_set_rules',
  'agent_toggle_rule', 'agents_list', 'ai_app_probe', 'ai_app_set', 'ai_apps_state', 'ask', 'audit_export',
  'audit_list', 'audit_stats', 'brain_download_cancel', 'brain_download_start', 'brain_download_status',
  'brain_page_read', 'brain_pages_list', 'brevix_connect', 'brevix_detect', 'brevix_disconnect',
  'brevix_status', 'brevix_sync', 'build_coverage', 'build_index', 'build_rebuild_all', 'build_retry_failed',
  'build_scan_new', 'capabilities', 'claude_export', 'claude_import_apply', 'claude_import_preview',
  'claude_import_undo', 'claude_mcp_list', 'claudemode_dismiss', 'claudemode_drift_diff',
  'claudemode_inventory', 'claudemode_pin', 'claudemode_plugin_set', 'claudemode_shadow_diff',
  'client_event_report', 'client_sources_report', 'cloud/mode', 'cloud/status', 'cloud/sync', 'cloud_models',
  'cloud_status', 'cloud_test', 'company_brain_check_updates', 'company_brain_list',
  'company_brain_memories', 'company_brain_preview', 'company_brain_publish',
  'company_brain_publishable_memories', 'company_brain_subscribe', 'company_brain_unsubscribe',
  'config_import_code', 'config_item_sync', 'config_item_unsync', 'config_push_delete', 'config_push_sync',
  'config_pushes_list', 'config_team_roster', 'convert_list', 'convert_pdf', 'convert_status',
  'converted_legacy_move', 'converted_legacy_scan', 'dedup', 'dictation_detect', 'dictation_import',
  'dictation_set_auto', 'dictation_set_cadence', 'dictation_status', 'discover_get', 'discover_react',
  'discover_refresh', 'entities_build', 'entities_extract', 'entities_list', 'entities_resolve',
  'entity_add_relationship', 'entity_bundle', 'entity_confirm', 'entity_delete', 'entity_detach',
  'entity_detail', 'entity_manual_add', 'entity_merge', 'entity_merge_suggestions', 'entity_recall',
  'entity_rename', 'entity_retype', 'entity_set_relationship', 'entity_team_share_set', 'entity_team_shares',
  'entity_types', 'export_site', 'feature_request', 'files_status', 'forget_apply', 'forget_plan',
  'gdrive_connect', 'gdrive_disconnect', 'gdrive_google_cancel', 'gdrive_google_disconnect',
  'gdrive_google_start', 'gdrive_list_files', 'gdrive_pick_files', 'gdrive_remove_folder', 'gdrive_set_mode',
  'gdrive_status', 'gdrive_sync_now', 'gmail_check_now', 'gmail_connect', 'gmail_disconnect',
  'gmail_imap_check_now', 'gmail_imap_connect', 'gmail_imap_disconnect', 'gmail_imap_status', 'gmail_status',
  'ignore_cascade', 'ignore_memory_count', 'ignore_suggest', 'inbox_list', 'inbox_resolve', 'invite_accept',
  'invite_accept_by_id', 'invite_create', 'invite_preview', 'invite_reject', 'invites_list',
  'linkedin_connect', 'linkedin_disconnect', 'linkedin_import_now', 'linkedin_set_cadence',
  'linkedin_status', 'linkedin_sync', 'lmstudio_ensure_running', 'local_models_set', 'local_models_status',
  'marketplace_list', 'memories_build', 'memories_build_approve', 'memories_build_cancel',
  'memories_build_mode_ask', 'memories_build_mode_auto', 'memories_build_pause', 'memories_build_resume',
  'memories_build_snooze', 'memories_build_status', 'memories_export', 'memories_find_duplicates',
  'memories_list', 'memories_merge', 'memory_aid_stats', 'memory_graph', 'memory_scope_add',
  'memory_scope_get', 'memory_scope_remove', 'memory_scope_set', 'memory_stats', 'memory_store_get',
  'memory_store_set', 'multidevice_choose', 'multidevice_reset', 'multidevice_status', 'note_enhance',
  'notes_scan_dismiss', 'notes_scan_folders', 'notion_connect', 'notion_detect', 'notion_disconnect',
  'notion_status', 'notion_sync', 'ollama_diagnose', 'ollama_ensure_running', 'ollama_get_host',
  'ollama_set_host', 'onboarding_stage_set', 'openaimode_apply_bridge', 'openaimode_inventory',
  'openclaw_set', 'openclaw_state', 'openclaw_windows_connect_finish', 'openclaw_windows_connect_start',
  'openrouter_test', 'pack_add_memories', 'pack_answer_fork', 'pack_by_code', 'pack_get',
  'pack_install_file', 'packs_list', 'progress', 'reembed_start', 'reembed_status', 'reextract_status',
  'search_notes', 'search_semantic', 'share_link_create', 'source_states', 'status', 'stt_token',
  'support_chat', 'support_chat_escalate', 'support_chat_status', 'team_audit_sync', 'team_auth0_login',
  'team_brain_buckets', 'team_brain_share', 'team_brain_status', 'team_brain_summary', 'team_create',
  'team_delete', 'team_entity_candidates', 'team_invite_cancel', 'team_invites_list', 'team_join_info',
  'team_join_rotate', 'team_leave', 'team_login', 'team_logout', 'team_member_promote', 'team_member_remove',
  'team_rename', 'team_resend_code', 'team_session', 'team_set_active', 'team_signup',
  'team_skill_candidates', 'team_start', 'team_sync_mode_set', 'team_verify_email', 'teams_list',
  'unignore_reprocess', 'user_profile_build_from_linkedin', 'user_profile_get', 'user_profile_set',
  'website_change_relation', 'website_connect', 'website_detect', 'website_disconnect', 'website_list_sites',
  'website_onboard', 'website_remove_site', 'website_scan', 'website_set_auto', 'website_set_cadence',
  'website_status', 'website_update_site',
]);

const KNOWN = new Set(OPERATIONS);

// Bots routes are an open set: any name of this form is a route.
const BOTS_ROUTE_RE = /^bots_[a-z_]*$/;

function notAvailable(op) {
  return new UserError(`${op} is not available in this brain server.`);
}

function status(ctx) {
  let memory;
  try {
    memory = { active: activeCount(ctx) };
  } catch (err) {
    // A broken memory file must not make the whole brain look offline.
    memory = { active: 0, error: err.message };
  }
  return {
    // This server talks to no language model, local or cloud, so neither is
    // ever ready here.
    aiMode: 'local',
    ollama: { running: false, chatModel: null, embedModel: null },
    cloud: { ready: false, cloudModel: null },
    memory,
    version: ctx.appVersion,
  };
}

// Each area of operations lives in a file of its own under handlers/, exporting
// `handlers(ctx, index)` that answers an object of operation -> function. An
// operation answered by two files, or a name outside the table, is a mistake
// that stops the server at start rather than one handler silently winning.
function areaHandlers(ctx, index) {
  const dir = path.join(__dirname, 'handlers');
  const merged = {};
  let files = [];
  try {
    files = fs.readdirSync(dir).filter((name) => name.endsWith('.js')).sort();
  } catch (err) {
    if (err.code !== 'ENOENT') throw err;
  }
  for (const file of files) {
    const area = require(path.join(dir, file)).handlers(ctx, index);
    for (const [op, fn] of Object.entries(area)) {
      if (!KNOWN.has(op) && !BOTS_ROUTE_RE.test(op)) {
        throw new Error(`handlers/${file}: ${op} is not an operation`);
      }
      if (Object.hasOwn(merged, op)) throw new Error(`handlers/${file}: ${op} is answered twice`);
      merged[op] = fn;
    }
  }
  return merged;
}

function createHandlers(ctx, index) {
  const core = {
    status: () => status(ctx),
    build_index: (body) => index.buildIndex(body),
    search_notes: (body) => index.searchNotes(body),
    memories_list: (body) => memoriesList(ctx, body),
    memory_scope_get: () => locations.scopeView(ctx),
    memory_scope_set: (body) => locations.scopeSet(ctx, body),
    memory_scope_add: (body) => locations.scopeAdd(ctx, body),
    memory_scope_remove: (body) => locations.scopeRemove(ctx, body),
    memory_store_get: () => locations.storeGet(ctx),
    memory_store_set: (body) => locations.storeSet(ctx, body),
    agents_list: () => agents.agentsList(ctx),
    agent_set: (body) => agents.agentSet(ctx, body),
    agent_set_rules: (body) => agents.agentSetRules(ctx, body),
    agent_toggle_rule: (body) => agents.agentToggleRule(ctx, body),
    agent_delete_rule: (body) => agents.agentDeleteRule(ctx, body),
    inbox_list: () => views.inboxList(ctx),
    discover_get: () => views.discoverGet(ctx),
    pack_get: (body) => views.packGet(ctx, body),
    user_profile_get: () => views.userProfileGet(ctx),
  };
  const areas = areaHandlers(ctx, index);
  for (const op of Object.keys(areas)) {
    if (Object.hasOwn(core, op)) throw new Error(`${op} is answered twice`);
  }
  return { ...core, ...areas };
}

// Answers the handler for an operation name, or null when the name is
// neither an operation nor a bots route.
function lookup(handlers, op) {
  if (Object.hasOwn(handlers, op)) return handlers[op];
  if (KNOWN.has(op) || BOTS_ROUTE_RE.test(op)) {
    return () => {
      throw notAvailable(op);
    };
  }
  return null;
}

module.exports = { OPERATIONS, BOTS_ROUTE_RE, createHandlers, lookup, notAvailable };
