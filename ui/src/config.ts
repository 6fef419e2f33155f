// Addresses of the maker's own services and the staff list: settings, read at
// build time, with the values the released app ships with.
const env = import.meta.env;

export const config = {
  website: (env.VITE_NORVA_WEBSITE as string | undefined) ?? 'https://norva.app',
  catalog: (env.VITE_NORVA_CATALOG as string | undefined) ?? 'https://norva.app',
  /** The team service; its `/mcp` address is the cloud MCP server. */
  teamService: (env.VITE_NORVA_TEAM_SERVICE as string | undefined) ?? 'https://api.norva.app',
  staffEmails: [((env.VITE_NORVA_STAFF_EMAIL as string | undefined) ?? 'team@norva.app').toLowerCase()],
};
