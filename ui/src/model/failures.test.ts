import { describe, expect, it } from 'vitest';
import { readAuthExchange, readCodeSent, readInvitePreview, readSignIn } from '../api/replies/team';
import { codeSendFailure, codeVerifyFailure, passwordOutcome, SIGN_IN_TEXTS } from './account';
import { INVITE_TEXTS, inviteMessage, joinCodeFailure } from './invites';

// Each failure of signing in and of invites, from the reply as it arrives to
// the words the user reads. A reply that says the service is out of reach is
// never read as the user's mistake, and the other way round.

// The replies a failure comes as: the native core's while the brain server is down, the brain
// server's when it cannot reach the account service, a call that failed on its way (null), and
// the service's own refusals.
const DOWN = { ok: false, unavailable: true };
const OFFLINE = { code: 'offline', error: "The Norva team service can't be reached from this computer, so accounts and teams are not available here.", ok: false };
const NOT_RUNNING = { error: 'tovak not running', ok: false };
const SENDING = { error: 'error sending request for url (http://127.0.0.1:4000/invite_preview)', ok: false };

const passwordText = (reply: unknown) => {
  const out = passwordOutcome(reply === null ? null : readSignIn(reply));
  return out.kind === 'failed' ? out.text : out.kind;
};
const inviteText = (reply: unknown) => inviteMessage(reply === null ? null : readInvitePreview(reply));
const sendText = (reply: unknown) => codeSendFailure(reply === null ? null : readCodeSent(reply));
const verifyText = (reply: unknown) => codeVerifyFailure(reply === null ? null : readAuthExchange(reply));
const joinText = (reply: unknown) => joinCodeFailure(reply === null ? null : readAuthExchange(reply));

describe('sign-in and invite failures, each to its own text', () => {
  it.each([
    // password sign-in
    ['password: brain server down', passwordText, DOWN, SIGN_IN_TEXTS.passwordUnreachable],
    ['password: account service unreachable', passwordText, OFFLINE, SIGN_IN_TEXTS.passwordUnreachable],
    ['password: the call failed', passwordText, null, SIGN_IN_TEXTS.passwordUnreachable],
    ['password: mismatch', passwordText, { ok: false, error: 'Invalid email or password' }, SIGN_IN_TEXTS.passwordMismatch],
    ['password: refused without a word', passwordText, { ok: false }, SIGN_IN_TEXTS.passwordMismatch],
    ['password: not verified', passwordText, { ok: false, error: 'Email NOT verified' }, 'unverified'],
    ['password: signed in', passwordText, { ok: true, user: { email: 'a@b.co' } }, 'signed-in'],
    // the e-mailed code
    ['send code: unreachable', sendText, OFFLINE, SIGN_IN_TEXTS.codeUnreachable],
    ['send code: brain server down', sendText, DOWN, SIGN_IN_TEXTS.codeUnreachable],
    ['send code: refused', sendText, { ok: false, error: 'That address cannot get mail.' }, 'That address cannot get mail.'],
    ['send code: not sent', sendText, { ok: true, verificationSent: false }, 'We could not send the code right now. Try again in a minute.'],
    ['send code: sent', sendText, { ok: true, verificationSent: true }, null],
    ['verify: wrong code', verifyText, { ok: false }, SIGN_IN_TEXTS.codeMismatch],
    ['verify: the service says why', verifyText, { ok: false, error: 'That code has expired.' }, 'That code has expired.'],
    ['verify: unreachable', verifyText, OFFLINE, SIGN_IN_TEXTS.verifyUnreachable],
    ['verify: the call failed', verifyText, null, SIGN_IN_TEXTS.verifyUnreachable],
    // an invite link
    ['invite: unreachable', inviteText, OFFLINE, INVITE_TEXTS.unreachable],
    ['invite: brain server not running', inviteText, NOT_RUNNING, INVITE_TEXTS.unreachable],
    ['invite: the call failed on its way', inviteText, SENDING, INVITE_TEXTS.unreachable],
    ['invite: the call was rejected', inviteText, null, INVITE_TEXTS.unreachable],
    ['invite: unknown code', inviteText, { ok: false, error: 'Invite not found' }, INVITE_TEXTS.invalid],
    ['invite: expired', inviteText, { ok: true, state: 'expired' }, INVITE_TEXTS.expired],
    ['invite: expired, also counted a refusal', inviteText, { ok: false, state: 'expired', error: 'expired' }, INVITE_TEXTS.expired],
    ['invite: used', inviteText, { ok: true, state: 'accepted' }, INVITE_TEXTS.accepted],
    ['invite: cancelled', inviteText, { ok: true, state: 'revoked' }, INVITE_TEXTS.revoked],
    ['invite: a state it does not know', inviteText, { ok: true, state: 'frozen' }, INVITE_TEXTS.closed],
    ['invite: brain server down says nothing', inviteText, DOWN, null],
    ['invite: joinable says nothing', inviteText, { ok: true, state: 'pending', teamName: 'Acme' }, null],
    // a pasted invite code
    ['join code: wrong', joinText, { ok: false, error: 'Invite not found' }, INVITE_TEXTS.codeRefused],
    ['join code: unreachable', joinText, OFFLINE, INVITE_TEXTS.codeUnreachable],
    ['join code: the call failed', joinText, null, INVITE_TEXTS.codeUnreachable],
    ['join code: joined', joinText, { ok: true, teamId: 't1' }, null],
  ] as const)('%s', (_name, read, reply, want) => expect(read(reply)).toBe(want));
});
