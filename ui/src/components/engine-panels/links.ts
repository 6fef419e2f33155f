// Vendors' pages that the engine panels open in the browser: settings, read
// at build time, with the addresses the released app ships with.
const env = import.meta.env;
const setting = (name: string, fallback: string): string => (env[name] as string | undefined) || fallback;

export const links = {
  ollamaDownload: setting('VITE_NORVA_OLLAMA_DOWNLOAD', 'https://ollama.com/download'),
  lmstudio: setting('VITE_NORVA_LMSTUDIO_SITE', 'https://lmstudio.ai'),
  openrouter: setting('VITE_NORVA_OPENROUTER_SITE', 'https://openrouter.ai'),
  openrouterKeys: setting('VITE_NORVA_OPENROUTER_KEYS', 'https://openrouter.ai/keys'),
  openrouterBilling: setting('VITE_NORVA_OPENROUTER_BILLING', 'https://openrouter.ai/credits'),
  anthropicKeys: setting('VITE_NORVA_ANTHROPIC_KEYS', 'https://console.anthropic.com/settings/keys'),
  anthropicBilling: setting('VITE_NORVA_ANTHROPIC_BILLING', 'https://console.anthropic.com/settings/billing'),
  openaiKeys: setting('VITE_NORVA_OPENAI_KEYS', 'https://platform.openai.com/api-keys'),
  openaiBilling: setting('VITE_NORVA_OPENAI_BILLING', 'https://platform.openai.com/settings/organization/billing'),
};
