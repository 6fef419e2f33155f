import { isObj, str } from '../../lib/json';

// Replies of the settings pages for the services the bots reach: Pirkel and
// the Outlook add-in.

export interface Pirkel {
  connected: boolean;
  enabled: boolean;
  user: string | null;
  hint: string | null;
  appUrl: string | null;
}

/** The Pirkel status. */
export function readPirkel(reply: unknown): Pirkel {
  const r = isObj(reply) ? reply : {};
  return {
    connected: r.connected === true,
    enabled: r.enabled === true,
    user: isObj(r.user) ? str(r.user.name) : null,
    hint: str(r.hint),
    appUrl: str(r.app_url),
  };
}

export interface OutlookStatus {
  available: boolean;
  /** The name the add-in shows; Norva when not given. */
  name: string;
  error: string | null;
}

/** `bots_outlook_status`. */
export function readOutlookStatus(reply: unknown): OutlookStatus {
  const r = isObj(reply) ? reply : {};
  return { available: r.available === true, name: str(r.product_name) ?? 'Norva', error: str(r.last_error) };
}
