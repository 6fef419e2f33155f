// How an app is named on every screen: from its server name, or from a tool name that carries it.

// Words written their own way in app names; any other word gets a capital first letter.
const CASING: Record<string, string> = {
  ai: 'AI', api: 'API', aws: 'AWS', cli: 'CLI', crm: 'CRM', csv: 'CSV', db: 'DB', gcp: 'GCP', id: 'ID', mcp: 'MCP',
  os: 'OS', pdf: 'PDF', sdk: 'SDK', seo: 'SEO', sql: 'SQL', ui: 'UI', url: 'URL',
  chatgpt: 'ChatGPT', clickup: 'ClickUp', devtools: 'DevTools', elevenlabs: 'ElevenLabs', fs: 'Files',
  gcal: 'Google Calendar', gdocs: 'Google Docs', gdrive: 'Google Drive', github: 'GitHub', gitlab: 'GitLab',
  gsheets: 'Google Sheets', hubspot: 'HubSpot', icloud: 'iCloud', imessage: 'iMessage', ios: 'iOS',
  linkedin: 'LinkedIn', macos: 'macOS', monday: 'monday.com', mongodb: 'MongoDB', mysql: 'MySQL', npm: 'npm',
  onedrive: 'OneDrive', openai: 'OpenAI', pagerduty: 'PagerDuty', paypal: 'PayPal', postgresql: 'PostgreSQL',
  quickbooks: 'QuickBooks', sharepoint: 'SharePoint', sqlite: 'SQLite', tiktok: 'TikTok', whatsapp: 'WhatsApp',
  woocommerce: 'WooCommerce', wordpress: 'WordPress', youtube: 'YouTube',
};

/**
 * An app's display name: "github" → "GitHub", "mcp__gdrive__search" → "Google Drive",
 * "plugin:acme:google-drive" → "Google Drive", "claude_ai_gmail" → "Gmail"; a name that
 * leaves no words stays as it is.
 */
export function serverLabel(name: string): string {
  let server = /^mcp__(.+?)__/.exec(name)?.[1] ?? name;
  if (server.startsWith('plugin:')) server = server.slice(server.lastIndexOf(':') + 1);
  server = server.replace(/^claude[\s_.-]?ai[\s_.-]/i, '').replace(/^plugin[_-]/i, '');
  const words = server.split(/[\s_.-]+/).filter(Boolean);
  return words.map((w) => CASING[w.toLowerCase()] ?? w.charAt(0).toUpperCase() + w.slice(1)).join(' ') || name;
}
