import { describe, expect, it } from 'vitest';
import { checkOutcome, confirmationPollMs, gmailErrorText, safeConfirmationLink, showCodeHints, skippedAsAutomated } from './gmail';

describe('Gmail error codes', () => {
  it.each([
    ['bad_email', 'Please enter your full Gmail address.'],
    ['not_app_password', 'This does not look like an app password. It has 16 letters, like abcd efgh ijkl mnop.'],
    ['auth_failed', 'Gmail did not accept this address and app password. Please check both and try again.'],
    ['all_mail_hidden', 'Norva cannot see your All Mail folder. In Gmail settings, open Labels and turn on "Show in IMAP" for All Mail. Then try again.'],
    ['brain_offline', 'Norva is busy or starting up. Please try again in a moment.'],
    ['something_new', 'Gmail was not connected. Please try again.'],
    [null, 'Gmail was not connected. Please try again.'],
    ['toString', 'Gmail was not connected. Please try again.'],
    ['  ', 'Gmail was not connected. Please try again.'],
    // The brain server's own reason is shown as it gave it.
    ['Gmail needs a mail service, and none is connected on this computer. ', 'Gmail needs a mail service, and none is connected on this computer.'],
  ])('%s', (code, text) => {
    expect(gmailErrorText(code)).toBe(text);
  });

  it('tells a stopped connection that its app password was refused', () => {
    expect(gmailErrorText('auth_failed', true)).toMatch(/^Gmail stopped accepting your app password\./);
    expect(gmailErrorText('unreachable', true)).toBe('We could not reach Gmail. Please check your internet and try again.');
  });
});

describe('the confirmation link', () => {
  it.each([
    ['https://mail.google.com/mail/vf-abc', true],
    ['https://google.com/x', true],
    ['http://mail.google.com/mail/vf-abc', false],
    ['https://mail.google.com.evil.test/vf', false],
    ['https://evilgoogle.com/vf', false],
    ['javascript:alert(1)', false],
    ['not a url', false],
  ])('%s offered: %s', (link, offered) => {
    expect(safeConfirmationLink(link)).toBe(offered ? link : null);
  });
});

describe('waiting for the confirmation', () => {
  it('checks every 5 s, then every 15 s once the code is in', () => {
    expect(confirmationPollMs({})).toBe(5_000);
    expect(confirmationPollMs({ confirmation: { code: '123' } })).toBe(15_000);
  });

  it('offers the hints only after 180 s and only while no code has come', () => {
    const at = 1_000_000;
    expect(showCodeHints({ connectedAt: at }, at + 179_000)).toBe(false);
    expect(showCodeHints({ connectedAt: at }, at + 180_000)).toBe(true);
    expect(showCodeHints({ connectedAt: at, confirmation: { code: '1' } }, at + 999_000)).toBe(false);
    expect(showCodeHints({}, at)).toBe(false);
  });
});

describe('check results', () => {
  it.each([
    ['basic busy', { ok: false, error: 'already_syncing' }, false, 'Already reading your email. Hang on a moment.'],
    ['basic refused', { ok: false, error: 'unreachable' }, false, 'Could not reach Norva to collect email. It will try again on its own.'],
    ['advanced refused uses the table', { ok: false, error: 'already_syncing' }, true, 'Norva is reading your email right now. Please try again in a moment.'],
    ['advanced AI busy', { ok: true, privateUnavailable: true }, true, "Norva's AI is busy right now. Your email will be read a little later."],
    ['waiting for the AI', { ok: true, aiReady: false, waitingForAi: 1 }, false, '1 email is waiting for your AI. Set it up in Settings and they will be read automatically.'],
    ['read some', { ok: true, fetched: 3, memoriesInserted: 2, inboxCandidates: 1 }, true, 'Read 3 emails and learned 2 new memories. 1 are waiting in your inbox to review.'],
    ['nothing new', { ok: true, fetched: 0 }, false, 'No new email since the last check.'],
  ])('%s', (_name, reply, imap, text) => {
    expect(checkOutcome(reply, imap)).toBe(text);
  });

  it('counts automated skips without duplicates', () => {
    expect(skippedAsAutomated({ skippedByReason: { newsletter: 4, receipt: 2, duplicate: 9 } })).toBe(6);
    expect(skippedAsAutomated(null)).toBe(0);
  });
});
