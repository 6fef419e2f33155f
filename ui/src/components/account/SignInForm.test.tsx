import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { STORAGE_KEYS } from '../../lib/storage';
import { shell } from '../../test/bridge';
import { SignInForm } from './SignInForm';

const base = { take_auth_callback_url: { value: null } };

describe('sign-in form', () => {
  it('sends the code, fills six boxes from one paste and verifies them', async () => {
    const tb = shell({ ...base, team_start: { value: { ok: true, verificationSent: true, created: true } }, team_verify_email: { value: { ok: true } } });
    const signedIn = vi.fn();
    render(<SignInForm onSignedIn={signedIn} />);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.co' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue with email' })));
    expect(tb.callsOf('team_start')[0]!.args).toEqual({ baseUrl: null, email: 'a@b.co' });
    screen.getByText('Welcome. Enter the 6-digit code to finish creating your free Norva account.');
    const verify = screen.getByRole('button', { name: 'Verify and continue' });
    expect((verify as HTMLButtonElement).disabled).toBe(true);
    fireEvent.paste(screen.getByLabelText('Code digit 1'), { clipboardData: { getData: () => '1 2 3 4 5 6' } });
    expect([1, 2, 3, 4, 5, 6].map((n) => screen.getByLabelText<HTMLInputElement>(`Code digit ${n}`).value).join('')).toBe('123456');
    await act(async () => fireEvent.click(verify));
    expect(tb.callsOf('team_verify_email')[0]!.args).toEqual({ baseUrl: null, email: 'a@b.co', code: '123456' });
    expect(signedIn).toHaveBeenCalledOnce();
  });

  it.each([
    [{ ok: false, error: 'Bad address.' }, 'Bad address.'],
    [{ ok: false }, 'Could not send a code. Check your email address.'],
    [{ ok: true, verificationSent: false }, 'We could not send the code right now. Try again in a minute.'],
  ])('a code reply %j says %j and stays on the e-mail', async (reply, text) => {
    shell({ ...base, team_start: { value: reply } });
    render(<SignInForm onSignedIn={() => {}} />);
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.co' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue with email' })));
    screen.getByText(text);
    expect(screen.queryByLabelText('Code digit 1')).toBeNull();
  });

  it('turns an unverified password account to the code, clears the password and keeps it out of storage', async () => {
    shell({ ...base, team_login: { value: { ok: false, error: 'EMAIL NOT VERIFIED' } } });
    render(<SignInForm onSignedIn={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Have a password? Sign in' }));
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.co' } });
    const pw = screen.getByLabelText<HTMLInputElement>('Password');
    expect(pw.type).toBe('password');
    fireEvent.change(pw, { target: { value: 's3cret-pass' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign in' })));
    screen.getByText('This account is not verified yet. We will send a code instead.');
    screen.getByRole('button', { name: 'Continue with email' });
    expect(JSON.stringify({ ...localStorage })).not.toContain('s3cret-pass');
  });

  it('says when a password does not match, without the password in the text', async () => {
    shell({ ...base, team_login: { value: { ok: false, error: 'Wrong password s3cret-pass' } } });
    render(<SignInForm onSignedIn={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: 'Have a password? Sign in' }));
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: 'a@b.co' } });
    fireEvent.change(screen.getByLabelText('Password'), { target: { value: 's3cret-pass' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Sign in' })));
    screen.getByText(/^That email and password didn't match\./);
    expect(document.body.textContent).not.toContain('s3cret-pass');
    expect(screen.getByLabelText<HTMLInputElement>('Password').value).toBe('');
  });

  it('drops a callback when no sign-in waits, and finishes one that this window started', async () => {
    const tb = shell({ ...base, open_settings_pane: { value: { ok: true } }, team_auth0_login: { value: { ok: true } } });
    const signedIn = vi.fn();
    render(<SignInForm onSignedIn={signedIn} />);
    await act(async () => tb.fire('auth://callback', 'norvaai://auth/callback?code=x&state=y'));
    expect(tb.callsOf('team_auth0_login')).toHaveLength(0);
    expect(screen.queryByRole('alert')).toBeNull();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Continue with Google' })));
    screen.getByRole('button', { name: 'Waiting for Google...' });
    const state = (JSON.parse(localStorage.getItem(STORAGE_KEYS.auth0Pkce)!) as { state: string }).state;
    await act(async () => tb.fire('auth://callback', `norvaai://auth/callback?code=x&state=${state}`));
    expect(tb.callsOf('team_auth0_login')).toHaveLength(1);
    expect(signedIn).toHaveBeenCalledOnce();
    screen.getByRole('button', { name: 'Continue with Google' });
  });
});
