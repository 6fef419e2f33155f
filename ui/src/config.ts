// Addresses of the maker's own services and the staff list: settings, read at
// build time, with the values the released app ships with.
const env = import.meta.env;

export const config = {
  website: (env.VITE_NORVA_WEBSITE as string | undefined) ?? 'https://norva.app',
  catalog: (env.VITE_NORVA_CATALOG as string | undefined) ?? 'https://norva.app',
  /** The team service; its `/mcp` address is the cloud MCP server. */
  teamService: (env.VITE_NORVA_TEAM_SERVICE as string | undefined) ?? 'https://api.norva.app',
  /** The account service that runs the browser sign-in, its public client id and its web callback page. */
  signIn: (env.VITE_NORVA_SIGN_IN_URL as string | undefined) ?? 'https://auth.norva.app',
  signInClientId: (env.VITE_NORVA_SIGN_IN_CLIENT_ID as string | undefined) ?? 'norva-desktop',
  signInCallback: (env.VITE_NORVA_SIGN_IN_CALLBACK as string | undefined) ?? 'https://norva.app/auth/callback',
  /** The account web site (its `/reset-password` page). */
  accountSite: (env.VITE_NORVA_ACCOUNT_SITE as string | undefined) ?? 'https://norva.app',
  supportEmail: (env.VITE_NORVA_SUPPORT_EMAIL as string | undefined) ?? 'support@norva.app',
  /** Google's own pages the Gmail panel opens when a status names none. */
  gmailForwardingSettings: (env.VITE_NORVA_GMAIL_FORWARDING_URL as string | undefined) ?? 'https://mail.google.com/mail/u/0/#settings/fwdandpop',
  googleTwoStep: (env.VITE_NORVA_GOOGLE_TWO_STEP_URL as string | undefined) ?? 'https://myaccount.google.com/signinoptions/two-step-verification',
  googleAppPasswords: (env.VITE_NORVA_GOOGLE_APP_PASSWORDS_URL as string | undefined) ?? 'https://myaccount.google.com/apppasswords',
  /** Google's Drive for desktop download page. */
  driveDownload: (env.VITE_NORVA_DRIVE_DOWNLOAD_URL as string | undefined) ?? 'https://www.google.com/drive/download/',
  /** The bots marketplace's web pages: the browse pages, the web submit form and the listing skill. */
  marketWeb: (env.VITE_NORVA_MARKET_WEB as string | undefined) ?? 'https://norva.app/bots',
  marketSubmit: (env.VITE_NORVA_MARKET_SUBMIT_URL as string | undefined) ?? 'https://norva.app/bots/sell',
  marketSkill: (env.VITE_NORVA_MARKET_SKILL_URL as string | undefined) ?? 'https://norva.app/bots/SKILL.md',
  /** The host that takes guest listings (`/v1/marketplace/guest/listings`). */
  marketGuestHost: (env.VITE_NORVA_MARKET_GUEST_HOST as string | undefined) ?? 'https://api.norva.app',
  /** The video sites a listing's demo video may be on, subdomains included. */
  videoDomains: ((env.VITE_NORVA_VIDEO_DOMAINS as string | undefined) ?? 'youtube.com,youtu.be,youtube-nocookie.com,loom.com,vimeo.com,wistia.com,wistia.net,wi.st')
    .split(',')
    .map((d) => d.trim().toLowerCase())
    .filter(Boolean),
  /** The live speech-to-text service dictation streams to. */
  speechHost: (env.VITE_NORVA_SPEECH_HOST as string | undefined) ?? 'api.deepgram.com',
  /** The voice notes partner's page, shown under the dictation screen. */
  brevixSite: (env.VITE_NORVA_BREVIX_SITE as string | undefined) ?? 'https://brevix.app',
  /** Outside pages the AI settings open when no reply names them. */
  claudeCodePage: (env.VITE_NORVA_CLAUDE_CODE_URL as string | undefined) ?? 'https://docs.anthropic.com/en/docs/claude-code',
  grokCliPage: (env.VITE_NORVA_GROK_CLI_URL as string | undefined) ?? 'https://x.ai/cli',
  ollamaDownload: (env.VITE_NORVA_OLLAMA_DOWNLOAD_URL as string | undefined) ?? 'https://ollama.com/download',
  lmStudioDownload: (env.VITE_NORVA_LMSTUDIO_DOWNLOAD_URL as string | undefined) ?? 'https://lmstudio.ai/download',
  runpodKeys: (env.VITE_NORVA_RUNPOD_KEYS_URL as string | undefined) ?? 'https://www.runpod.io/console/user/settings',
  runpodBilling: (env.VITE_NORVA_RUNPOD_BILLING_URL as string | undefined) ?? 'https://www.runpod.io/console/user/billing',
  /** Quick fills of the API model form: the services' OpenAI-compatible base addresses. */
  openRouterApi: (env.VITE_NORVA_OPENROUTER_API_URL as string | undefined) ?? 'https://openrouter.ai/api/v1',
  togetherApi: (env.VITE_NORVA_TOGETHER_API_URL as string | undefined) ?? 'https://api.together.xyz/v1',
  deepSeekApi: (env.VITE_NORVA_DEEPSEEK_API_URL as string | undefined) ?? 'https://api.deepseek.com/v1',
  /** The Grok Bot web app that bots brought over from Grok Bot link back to. */
  grokBotApp: (env.VITE_NORVA_GROK_BOT_APP as string | undefined) ?? 'https://grokbot.app',
  staffEmails: [((env.VITE_NORVA_STAFF_EMAIL as string | undefined) ?? 'team@norva.app').toLowerCase()],
};
