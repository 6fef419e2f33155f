import type { AuthExchange, InvitePreview } from '../api/replies/team';

// What a team invite says before it is joined, and what joining by a code
// says when it fails: an invite that cannot be used says why, and a service
// out of reach is never passed off as a bad code.

export const INVITE_TEXTS = {
  invalid: "This invite link isn't valid. Ask whoever invited you to send a new one.",
  unreachable: "This invite link isn't available right now. Check your connection and try again.",
  expired: 'This invite has expired. Ask an admin of the team to send you a new one.',
  accepted: 'This invite has already been used. If you already joined, open the Team tab.',
  revoked: 'This invite was cancelled. Ask an admin of the team to send you a new one.',
  rejected: 'This invite was declined. Ask an admin to send you a new one if that was a mistake.',
  closed: 'This invite is no longer available.',
  codeRefused: 'That code did not work. Check it and try again.',
  codeUnreachable: 'Could not join. Check your connection and try again.',
} as const;

const CLOSED: Record<string, string> = {
  expired: INVITE_TEXTS.expired,
  accepted: INVITE_TEXTS.accepted,
  revoked: INVITE_TEXTS.revoked,
  rejected: INVITE_TEXTS.rejected,
};

export const closedInviteText = (state: string): string => CLOSED[state] ?? INVITE_TEXTS.closed;

/** The message an invite opens with instead of its preview; null when there is nothing to say (pending, or the brain server down). */
export function inviteMessage(preview: InvitePreview | null): string | null {
  if (preview === null) return INVITE_TEXTS.unreachable;
  switch (preview.kind) {
    case 'unreachable':
      return INVITE_TEXTS.unreachable;
    case 'invalid':
      return INVITE_TEXTS.invalid;
    case 'closed':
      return closedInviteText(preview.state);
    default:
      return null;
  }
}

/** Why joining with a pasted code failed, or null when it joined (null reply: the call itself failed). */
export function joinCodeFailure(r: AuthExchange | null): string | null {
  if (r?.ok) return null;
  return r === null || r.unreachable ? INVITE_TEXTS.codeUnreachable : INVITE_TEXTS.codeRefused;
}
