import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { shell } from '../../test/bridge';
import { SignIn, SignUp } from './SignUp';

const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('creating an account on the team screen', () => {
  it('waits for an e-mail and a password, sends them on Enter with the name and no team, and empties the password', async () => {
    const tb = shell({ team_signup: { seq: [{ value: { ok: true, requiresVerification: true } }, { error: 'offline' }] } });
    const signedIn = vi.fn();
    render(<SignUp onSignedIn={signedIn} />);
    const create = screen.getByRole<HTMLButtonElement>('button', { name: 'Create account' });
    fill('Your name', 'Ada');
    fill('Email', 'ada@acme.co');
    expect(create.disabled).toBe(true);
    const pw = screen.getByLabelText<HTMLInputElement>('Password');
    expect(pw.type).toBe('password');
    fill('Password', 'pw-1');
    expect(create.disabled).toBe(false);
    await act(async () => fireEvent.keyDown(pw, { key: 'Enter' }));
    expect(tb.callsOf('team_signup')[0]!.args).toEqual({ baseUrl: null, email: 'ada@acme.co', password: 'pw-1', name: 'Ada', teamName: null });
    screen.getByText('Email verification is required before you can access the team workspace.');
    expect(pw.value).toBe('');
    expect(signedIn).not.toHaveBeenCalled();
    fill('Team name (optional)', 'Acme');
    fill('Password', 'pw-2');
    await act(async () => fireEvent.click(create));
    expect(tb.callsOf('team_signup')[1]!.args).toMatchObject({ teamName: 'Acme' });
    screen.getByText('Could not reach the team server.');
    expect(screen.queryByText(/pw-2/)).toBeNull();
  });

  it('a created account signs in', async () => {
    shell({ team_signup: { value: { ok: true } } });
    const signedIn = vi.fn();
    render(<SignUp onSignedIn={signedIn} />);
    fill('Email', 'ada@acme.co');
    fill('Password', 'pw');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Create account' })));
    expect(signedIn).toHaveBeenCalledOnce();
  });
});

describe('signing in on the team screen', () => {
  it('takes the password at once, sends it without keeping it, and shows the service\'s own refusal', async () => {
    const tb = shell({
      team_login: { seq: [{ value: { ok: false, error: 'Wrong password for ada@acme.co.' } }, { value: { ok: false } }, { error: 'offline' }, { value: { ok: true } }] },
    });
    const signedIn = vi.fn();
    render(<SignIn onSignedIn={signedIn} />);
    const go = screen.getByRole<HTMLButtonElement>('button', { name: 'Sign in' });
    fill('Email', ' ada@acme.co ');
    expect(go.disabled).toBe(true);
    const pw = screen.getByLabelText<HTMLInputElement>('Password');
    expect(pw.type).toBe('password');
    expect(pw.autocomplete).toBe('current-password');
    const attempt = async (password: string) => {
      fill('Password', password);
      await act(async () => fireEvent.keyDown(pw, { key: 'Enter' }));
    };
    await attempt('pw-1');
    expect(tb.callsOf('team_login')[0]!.args).toEqual({ email: 'ada@acme.co', password: 'pw-1', baseUrl: null });
    expect(pw.value).toBe('');
    screen.getByText('Wrong password for ada@acme.co.');
    await attempt('pw-2');
    screen.getByText('Sign in failed.');
    await attempt('pw-3');
    screen.getByText('Could not reach the team server.');
    expect(signedIn).not.toHaveBeenCalled();
    await attempt('pw-4');
    expect(signedIn).toHaveBeenCalledOnce();
    expect(screen.queryByLabelText('Your name')).toBeNull();
  });
});
