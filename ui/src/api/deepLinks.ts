import { WINDOW_EVENTS } from '../lib/events';
import { parseCode, parseLink, parseOpenclaw, type DeepLinkSource } from '../lib/deepLink';
import { api } from './call';

// The four receivers' sources; each screen that shows one of these values
// starts its receiver with `useDeepLink(<source>, ...)`.
export const DEEP_LINKS = {
  importCode: { take: api.takeImportCode, nativeEvent: 'deep-link://import', windowEvent: WINDOW_EVENTS.importCode, parse: parseCode },
  inviteCode: { take: api.takeInviteCode, nativeEvent: 'deep-link://invite', windowEvent: WINDOW_EVENTS.inviteCode, parse: parseCode },
  openclawCallback: { take: api.takeOpenclawCallback, nativeEvent: 'deep-link://openclaw-callback', parse: parseOpenclaw },
  authCallback: { take: api.takeAuthCallbackUrl, nativeEvent: 'auth://callback', parse: parseLink },
} satisfies Record<string, DeepLinkSource<unknown>>;
