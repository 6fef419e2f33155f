import type { AgentTool, CloudCheck, LocalDiagnostics, SearchPath } from '../../api/replies/diagnostics';
import { signInWords } from '../../model/words';

// What the diagnostics section says and the plain-text report for support.
// Everything shown or handed out goes through `redact` first: a report is
// pasted into e-mails and tickets, so no address, key, token or user name
// may survive in it.

export const NO_ANSWER = 'No answer in time';

/** An error as the section shows it: at most 160 characters. */
export function cutError(text: string): string {
  const t = text.trim();
  return t ? t.slice(0, 160) : 'Unknown error';
}

// ---- redaction ---------------------------------------------------------------

const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g;
const AUTH_SCHEME = /\b(Bearer|Basic|Token)([ \t]+)[A-Za-z0-9._~+/=-]{8,}/gi;
const JWT = /\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}/g;
// Secret, public and restricted keys of AI and payment providers (12+ key
// characters), then tokens of code hosting, chat workspaces, cloud access key
// ids and model hubs (16+).
const KEYS_12 = /\b(?:sk-ant-|sk-proj-|sk-|pk-|rk-|sk_live_|sk_test_|pk_live_|pk_test_|rk_live_|rk_test_|xai-|gsk_|AIza)[A-Za-z0-9_-]{12,}/g;
const KEYS_16 = /\b(?:ghp_|gho_|ghu_|ghs_|ghr_|github_pat_|glpat-|xoxb-|xoxp-|xoxa-|xoxs-|xapp-|AKIA|ASIA|hf_)[A-Za-z0-9_-]{16,}/g;
const NAMED_SECRET =
  /\b([A-Za-z0-9_-]{0,40}?(?:token|secret|password|passwd|api[_-]?key|apikey|auth|session|license|key))(\s*[=:]\s*)(?:"([^\s"&,;]{4,})"|([^\s"&,;]{4,}))/gi;
const WINDOWS_USER = /\b[A-Za-z]:[\\/](?:Users|Documents and Settings)[\\/](?!Public(?:[\\/\s"'):,]|$))[^\\/\s"'):,]+/gi;
const UNIX_USER = /\/(?:Users|home)\/(?!Shared(?:[/\s"'):,]|$))[^/\s"'):,]+/g;
const LONG_RUN = /[A-Za-z0-9_-]{40,}/g;

const escapeRe = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

/** The text with e-mails, keys, tokens, the home folder and user names taken out, in that order. */
export function redact(text: string, home: string | null = null): string {
  let t = text
    .replace(EMAIL, '[email]')
    .replace(AUTH_SCHEME, (_m, word: string, gap: string) => `${word}${gap}[redacted]`)
    .replace(JWT, '[redacted]')
    .replace(KEYS_12, '[redacted]')
    .replace(KEYS_16, '[redacted]')
    .replace(NAMED_SECRET, (_m, name: string, sep: string, quoted: string | undefined) =>
      quoted !== undefined ? `${name}${sep}"[redacted]"` : `${name}${sep}[redacted]`,
    );
  const h = home?.replace(/[\\/]+$/, '') ?? '';
  if (h) {
    const spellings = [...new Set([h.replace(/\\/g, '/'), h.replace(/\//g, '\\')])].map(escapeRe).join('|');
    t = t.replace(new RegExp(`(?:${spellings})(?=$|[\\\\/\\s"'):,])`, 'gim'), '~');
  }
  t = t.replace(WINDOWS_USER, '~').replace(UNIX_USER, '~');
  // Free-standing only: a maximal run of word characters, with a digit and a letter in it.
  return t.replace(LONG_RUN, (run) => (/\d/.test(run) && /[A-Za-z]/.test(run) ? '[redacted]' : run));
}

// ---- words ----------------------------------------------------------------------

export type Tone = 'ok' | 'warn' | 'bad' | 'off';

const TOOL_STATES: Record<string, [string, Tone]> = {
  ready: ['Ready', 'ok'],
  signin_unknown: ['Installed, sign-in not confirmed', 'warn'],
  not_signed_in: ['Installed, not signed in', 'warn'],
  timed_out: ['Installed, did not answer in time', 'warn'],
  failing: ['Installed, will not start', 'bad'],
  not_found: ['Not installed', 'off'],
};

// What kind of problem a failed run had, in words: the screen shows these, never the code.
export const PROBLEM_WORDS: Readonly<Record<string, string>> = {
  ai_unavailable: 'AI not available here',
  api_error: "Claude's service refused",
  connection: 'Connection dropped',
  copy_failed: 'Code copy failed',
  engine_failed: 'Claude Code failed',
  engine_killed: 'Stopped from outside',
  engine_output: 'Unreadable answer',
  interrupted: 'Cut off by a restart',
  model_unsupported: 'Model not available',
  no_access: 'No credit left',
  no_engine: 'No AI engine',
  not_installed: 'Not installed',
  not_signed_in: 'Not signed in',
  overloaded: 'Claude was busy',
  rate_limit: 'Too many requests',
  routine_unreadable: 'Routine file skipped',
  run_limit: 'Ran too long',
  server_error: "Claude's service failed",
  session_lost: 'Conversation lost',
  test_failed: 'Test message failed',
  timeout: 'Claude took too long',
  usage_limit: 'Plan limit reached',
};

/** The kind of a run's problem in words, or null for a code this screen does not know. */
export function problemWords(code: string | null): string | null {
  return code ? (PROBLEM_WORDS[code] ?? null) : null;
}

export function toolState(state: string | null): { label: string; tone: Tone } {
  const [label, tone] = (state && TOOL_STATES[state]) || ['Unknown', 'off'];
  return { label, tone };
}

/** "Linux 6.1", "macOS (Darwin 24.1.0)", "Windows 10.0.22631", else the raw platform. */
export function systemWords(platform: string | null, release: string | null): string | null {
  if (!platform) return null;
  const r = release ?? '';
  if (platform === 'darwin') return `macOS (Darwin ${r})`.replace(' )', ')');
  if (platform === 'win32') return `Windows ${r}`.trim();
  if (platform === 'linux') return `Linux ${r}`.trim();
  return platform;
}

/** Where the search path for AI tools came from, and whether that is a fallback. */
export function pathSource(p: SearchPath | null): { words: string; fallback: boolean } {
  if (!p) return { words: 'Unknown', fallback: true };
  if (p.state === 'running' || p.state === 'not_started') return { words: 'Still reading your shell settings', fallback: true };
  if (p.source === 'login_shell') {
    const shell = p.shell ? p.shell.split(/[\\/]/).pop() : '';
    return { words: `Your login shell (${shell})`, fallback: false };
  }
  if (p.source === 'registry') return { words: 'The Windows registry', fallback: false };
  // The brain server looks in the PATH it was started with, which it read itself.
  if (p.source === 'environment') {
    const n = p.folders ?? null;
    return { words: n !== null ? `The folders Norva was started with (${n} ${n === 1 ? 'folder' : 'folders'})` : 'The folders Norva was started with', fallback: false };
  }
  if (p.source === 'launchctl') return { words: 'macOS launch settings (fallback, the login shell did not answer)', fallback: true };
  return { words: "Norva's built-in folder list only (fallback, the login shell did not answer)", fallback: true };
}

export function pathLine(p: SearchPath | null): string {
  if (pathSource(p).fallback) {
    return 'Norva could not read the folders your terminal uses, so an app installed with Homebrew, npm or a version manager may look missing. Open your terminal once to check it starts cleanly, then press Check again.';
  }
  const added = p?.added ?? 0;
  if (p?.source === 'environment') {
    return `Norva looks for AI apps in these folders${added > 0 ? `, plus ${added === 1 ? 'the folder' : `${added} folders`} where Claude Code installs itself` : ''}. An app your terminal finds elsewhere may look missing.`;
  }
  return `Norva uses the same folders as your terminal${added > 0 ? `, plus ${added} it added from your shell` : ''}.`;
}

export function cloudWords(c: CloudCheck | null): string {
  if (!c || !c.state) return 'Not checked yet';
  switch (c.state) {
    case 'signed_out':
      return 'Not signed in. Norva works fully on this computer.';
    case 'ok':
      return c.ms !== null ? `Connected (${Math.round(c.ms)} ms)` : 'Connected';
    case 'rejected':
      return 'Norva cloud refused this sign-in. Sign out and in again under Account.';
    case 'unreachable':
      return 'Could not reach Norva cloud. Check the internet connection or a firewall or VPN.';
    default:
      return c.status !== null && c.status !== ''
        ? `Norva cloud answered with an error (${c.status}). Try again in a few minutes.`
        : 'Norva cloud answered with an error. Try again in a few minutes.';
  }
}

/** "Version 2.1 · Subscription, Max plan", or what is known of it. */
export function toolLine(a: AgentTool, plan: string | null = a.account?.plan ?? null): string {
  const parts: string[] = [];
  if (a.version) parts.push(`Version ${a.version}`);
  if (a.account?.method) parts.push(plan ? `${signInWords(a.account.method)}, ${plan} plan` : signInWords(a.account.method));
  if (parts.length > 0) return parts.join(' · ');
  return a.found ? 'Version unknown' : 'Not found in the folders Norva searches';
}

export function fixWords(a: AgentTool): string | null {
  if (!a.fix?.label) return null;
  if (a.fix.command && a.fix.label.toLowerCase() !== 'not installed') return `${a.fix.label}: ${a.fix.command}`;
  return a.fix.label;
}

const showsProblem = (a: AgentTool) => a.state !== 'ready' && a.state !== 'not_found';
export { showsProblem };

// ---- report ------------------------------------------------------------------------

/** "2026-03-05 14:07 UTC"; "unknown time" when there is none. */
export function reportTime(t: number | string | null | undefined): string {
  if (t === null || t === undefined || t === '') return 'unknown time';
  const d = new Date(t);
  if (Number.isNaN(d.getTime())) return 'unknown time';
  return `${d.toISOString().slice(0, 16).replace('T', ' ')} UTC`;
}

export function reportSize(bytes: number): string {
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  if (bytes < 1024 ** 2) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

export interface Checked<T> {
  value: T | null;
  error: string | null;
}

export interface ReportInput {
  now: number;
  version: string | null;
  local: Checked<LocalDiagnostics>;
  tools: Checked<{ agents: AgentTool[]; path: SearchPath | null }>;
  cloud: Checked<CloudCheck>;
}

export function buildReport(input: ReportInput): string {
  const { local, tools, cloud } = input;
  const l = local.value;
  const t = l?.tovak ?? null;
  const lines: string[] = ['Norva diagnostics', `Made: ${reportTime(input.now)}`, ''];

  lines.push('App', `  Norva: ${input.version ?? 'unknown'}`);
  lines.push(`  OS: ${systemWords(t?.platform ?? null, t?.os_release ?? null) ?? 'unknown'}, ${t?.arch ?? 'unknown architecture'}`);
  lines.push(
    l && t?.ok !== false && !local.error
      ? `  Local engine: running, Node ${t?.node ?? '?'}, up ${Math.round((t?.uptime_s ?? 0) / 60)} min, ${t?.memory_mb ?? '?'} MB`
      : `  Local engine: not answering${local.error ? ` (${local.error})` : ''}`,
  );
  lines.push('');

  lines.push('AI apps');
  const agents = tools.value?.agents ?? [];
  if (agents.length === 0) lines.push(tools.error ? `  Could not check: ${tools.error}` : '  Not checked');
  for (const a of agents) {
    let head = `  ${a.name}: ${toolState(a.state).label}`;
    if (a.version) head += `, version ${a.version}`;
    if (a.account?.method) head += `, ${a.account.method}${a.account.plan ? `, ${a.account.plan} plan` : ''}`;
    lines.push(head);
    if (a.path) lines.push(`    Path: ${a.path}${a.source ? ` (found via ${a.source})` : ''}`);
    if (showsProblem(a)) {
      if (a.reason) lines.push(`    Problem: ${a.reason}`);
      if (a.detail && !(a.reason ?? '').includes(a.detail)) lines.push(`    Error: ${a.detail}`);
      if (a.fix?.label) lines.push(`    Fix: ${a.fix.label}${a.fix.command ? ` (${a.fix.command})` : ''}`);
    }
  }
  lines.push('');

  const p = l?.path ?? tools.value?.path ?? null;
  lines.push('Search path', `  Source: ${pathSource(p).words}${p?.ms != null ? `, read in ${Math.round(p.ms)} ms` : ''}`);
  if (p && p.added > 0) lines.push(p.source === 'environment' ? `  Extra folders where Claude Code installs itself: ${p.added}` : `  Extra folders from the shell: ${p.added}`);
  lines.push('');

  lines.push('Recent run problems (newest first)');
  const failures = l?.failures ?? [];
  if (failures.length === 0) lines.push('  None');
  for (const f of failures) {
    lines.push(`  ${reportTime(f.at)}  ${f.bot ?? 'unknown bot'}${f.ai ? ` (${f.ai})` : ''}: ${f.words ?? ''}${f.code ? ` [${f.code}]` : ''}`);
  }
  lines.push('');

  const d = l?.data ?? null;
  lines.push('Data', `  Data folder: ${d?.data_folder ?? 'unknown'}`, `  Bots folder: ${d?.bots_folder ?? 'unknown'}`);
  const size = d ? (d.db_found && d.db_bytes !== null ? reportSize(d.db_bytes) : 'not created yet') : 'unknown';
  lines.push(`  Database: ${d?.db_file ?? 'unknown'}, ${size}`, '');

  lines.push('Norva cloud', `  ${cloud.error ? `Could not check: ${cloud.error}` : cloudWords(cloud.value)}`);
  return redact(lines.join('\n'), l?.home ?? null);
}
