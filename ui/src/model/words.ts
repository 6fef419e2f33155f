// Words the screens put in place of what a store or a program calls a thing:
// a detail's field, a sign-in method. A name not listed here is spelled out
// from its parts, so no field name reaches the screen as it is stored.

/** Fields of a Security log entry's detail, as the opened entry names them. */
export const FIELD_WORDS: Readonly<Record<string, string>> = {
  saidByApp: 'What the app calls itself',
  keyId: 'Agent key',
  client: 'App',
  tool: 'Tool',
  reason: 'Why',
  count: 'Entries',
  format: 'Format',
  memoryId: 'Memory',
  suggestion: 'Suggestion',
  approvedBy: 'Approved by',
  via: 'Through',
  status: 'Result',
  summary: 'Summary',
};

/** How an AI app is signed in, as its status reports the method. */
export const SIGN_IN_WORDS: Readonly<Record<string, string>> = {
  'claude.ai': 'Signed in with a Claude account',
  api_key: 'Signed in with an API key',
  oauth_token: 'Signed in with a sign-in token',
  console: 'Signed in with an Anthropic Console account',
  chatgpt: 'Signed in with a ChatGPT account',
  apikey: 'Signed in with an API key',
};

/** "saidByApp" and "run_id" as words: "Said by app", "Run id". */
function spelled(name: string): string {
  const words = name
    .replace(/([a-z0-9])([A-Z])/g, '$1 $2')
    .replace(/[._-]+/g, ' ')
    .trim()
    .toLowerCase();
  return words ? words[0]!.toUpperCase() + words.slice(1) : '';
}

export function fieldWords(key: string): string {
  return FIELD_WORDS[key] ?? spelled(key);
}

/** A method this screen does not know is shown as it stands when it reads as words, else spelled out. */
export function signInWords(method: string): string {
  return SIGN_IN_WORDS[method] ?? (rawCodeIn(method) ? spelled(method) : method);
}

// What gives away a text that was not written for a person: a system error
// code (E2BIG), an exit status, a stored field name (snake_case or camelCase)
// or a program's own message ("spawn claude").
const RAW = [/\bE[A-Z0-9]{3,}\b/, /\bexit(?: code| status)? \d+/i, /\bcode \d+\b/, /\b[a-z]+_[a-z_]+\b/, /\b[a-z]+[A-Z][A-Za-z]*\b/, /\bspawn\b/];

/** The first raw code in `text`, or null when it reads as words. */
export function rawCodeIn(text: string): string | null {
  for (const re of RAW) {
    const m = re.exec(text);
    if (m) return m[0];
  }
  return null;
}
