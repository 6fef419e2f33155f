// Addresses of the maker's own services and the staff list: settings, read at
// build time, with the values the released app ships with.
const env = import.meta.env;

export const config = {
  website: (env.VITE_NORVA_WEBSITE as string | undefined) ?? 'https://norva.app',
  catalog: (env.VITE_NORVA_CATALOG as string | undefined) ?? 'https://norva.app',
  /** The team service; its `/mcp` address is the cloud MCP server. */
  teamService: (env.VITE_NORVA_TEAM_SERVICE as string | undefined) ?? 'https://api.norva.app',
  /** Google's own pages the Gmail panel opens when a status names none. */
  gmailForwardingSettings: (env.VITE_NORVA_GMAIL_FORWARDING_URL as string | undefined) ?? 'https://mail.google.com/mail/u/0/#settings/fwdandpop',
  googleTwoStep: (env.VITE_NORVA_GOOGLE_TWO_STEP_URL as string | undefined) ?? 'https://myaccount.google.com/signinoptions/two-step-verification',
  googleAppPasswords: (env.VITE_NORVA_GOOGLE_APP_PASSWORDS_URL as string | undefined) ?? 'https://myaccount.google.com/apppasswords',
  /** Google's Drive for desktop download page. */
  driveDownload: (env.VITE_NORVA_DRIVE_DOWNLOAD_URL as string | undefined) ?? 'https://www.google.com/drive/download/',
  /** The live speech-to-text service dictation streams to. */
  speechHost: (env.VITE_NORVA_SPEECH_HOST as string | undefined) ?? 'api.deepgram.com',
  /** The voice notes partner's page, shown under the dictation screen. */
  brevixSite: (env.VITE_NORVA_BREVIX_SITE as string | undefined) ?? 'https://brevix.app',
  staffEmails: [((env.VITE_NORVA_STAFF_EMAIL as string | undefined) ?? 'team@norva.app').toLowerCase()],
};
