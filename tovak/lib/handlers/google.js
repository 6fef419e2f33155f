'use strict';
// The Google sign-in that would let the brain read Docs, Sheets and Slides.
// Its client values come only from the environment the app starts us with
// (NORVA_GOOGLE_CLIENT_ID, NORVA_GOOGLE_CLIENT_SECRET), never from the
// source. The sign-in itself needs Google's servers, which this server does
// not reach, so it never starts here and no account is ever connected: there
// is no token to keep, and nothing to cancel or disconnect.

function configured(env = process.env) {
  return typeof env.NORVA_GOOGLE_CLIENT_ID === 'string' && env.NORVA_GOOGLE_CLIENT_ID !== '';
}

// The `google` object of the Drive status.
function googleStatus(env = process.env) {
  return { configured: configured(env), connected: false, email: null, lastError: null, signingIn: false };
}

function handlers() {
  return {
    gdrive_google_start: () => ({ ok: false, error: configured() ? 'unreachable' : 'google_not_configured' }),
    gdrive_google_cancel: () => ({ ok: true }),
    gdrive_google_disconnect: () => ({ ok: true, memoriesDeleted: 0 }),
  };
}

module.exports = { handlers, configured, googleStatus };
