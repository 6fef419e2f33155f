import type { Step } from '../../../api/replies/bots';

// Tool steps as chips: labels for app tools, steps of one label merged.

const CASING: Record<string, string> = {
  github: 'GitHub', gitlab: 'GitLab', linkedin: 'LinkedIn', gdrive: 'Google Drive', gmail: 'Gmail', gcal: 'Google Calendar',
  google: 'Google', youtube: 'YouTube', tiktok: 'TikTok', openai: 'OpenAI', chatgpt: 'ChatGPT', hubspot: 'HubSpot',
  notion: 'Notion', slack: 'Slack', figma: 'Figma', jira: 'Jira', asana: 'Asana', trello: 'Trello', airtable: 'Airtable',
  stripe: 'Stripe', shopify: 'Shopify', dropbox: 'Dropbox', onedrive: 'OneDrive', sharepoint: 'SharePoint', outlook: 'Outlook',
  salesforce: 'Salesforce', zendesk: 'Zendesk', intercom: 'Intercom', mailchimp: 'Mailchimp', wordpress: 'WordPress',
  webflow: 'Webflow', postgres: 'Postgres', postgresql: 'PostgreSQL', mysql: 'MySQL', sqlite: 'SQLite', mongodb: 'MongoDB',
  supabase: 'Supabase', firebase: 'Firebase', vercel: 'Vercel', netlify: 'Netlify', cloudflare: 'Cloudflare', aws: 'AWS',
  gcp: 'GCP', azure: 'Azure', bluesky: 'Bluesky', x: 'X', twitter: 'Twitter', instagram: 'Instagram', facebook: 'Facebook',
  reddit: 'Reddit', discord: 'Discord', telegram: 'Telegram', whatsapp: 'WhatsApp', zoom: 'Zoom', calendly: 'Calendly',
  ai: 'AI', api: 'API', mcp: 'MCP', crm: 'CRM', seo: 'SEO', pdf: 'PDF', csv: 'CSV', url: 'URL', ui: 'UI', db: 'DB',
  norva: 'Norva', playwright: 'Playwright', puppeteer: 'Puppeteer', fs: 'Files',
};

/** "github" → "GitHub", "plugin:acme:google-drive" → "Google Drive", "claude_ai_gmail" → "Gmail". */
export function serverLabel(server: string): string {
  let s = server.includes(':') ? server.slice(server.lastIndexOf(':') + 1) : server;
  s = s.replace(/^claude[\s_.-]?ai[\s_.-]/i, '').replace(/^plugin[_-]/i, '');
  return s
    .split(/[\s_.-]+/)
    .filter(Boolean)
    .map((w) => CASING[w.toLowerCase()] ?? w.charAt(0).toUpperCase() + w.slice(1))
    .join(' ');
}

export function stepLabel(step: { name: string; label: string | null }): string {
  const m = /^mcp__(.+?)__(.+)$/.exec(step.name);
  if (m) return `${serverLabel(m[1]!)}: ${m[2]!.replace(/[_-]+/g, ' ')}`;
  const t = step.label ?? step.name;
  return t.charAt(0).toUpperCase() + t.slice(1);
}


export interface Chip {
  label: string;
  count: number;
  status: string;
}

/** Steps of one label merged into one chip (busy while any of them is); only the last six chips. */
export function chips(steps: readonly Step[]): Chip[] {
  const byLabel = new Map<string, string[]>();
  for (const s of steps) {
    const label = stepLabel(s);
    byLabel.set(label, [...(byLabel.get(label) ?? []), s.status]);
  }
  return [...byLabel]
    .map(([label, statuses]) => ({
      label,
      count: statuses.length,
      status: statuses.find((x) => x === 'running' || x === 'blocked') ?? statuses[statuses.length - 1]!,
    }))
    .slice(-6);
}

/** A hand-off to another bot: a step named mcp__norva…__ask_bot. */
export const isAskBot = (name: string): boolean => /^mcp__norva[^_]*__ask_bot$/.test(name);
