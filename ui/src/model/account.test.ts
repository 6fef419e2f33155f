import { describe, expect, it } from 'vitest';
import { accountInitials, emptyDigits, fillDigits, isNotVerified, isValidEmail, resetPasswordUrl } from './account';

describe('sign-in rules', () => {
  it.each([
    ['a@b.co', true],
    ['  a@b.co ', true],
    ['first.last@mail.example.org', true],
    ['a@b', false],
    ['a b@c.de', false],
    ['@b.co', false],
    ['a@@b.co', false],
    ['a@b.', false],
    ['', false],
  ])('e-mail %j is valid: %s', (email, ok) => expect(isValidEmail(email)).toBe(ok));

  it('fills the boxes from a paste with blanks and moves to the last', () => {
    expect(fillDigits(emptyDigits(), 0, '1 2 3 4 5 6')).toEqual({ digits: ['1', '2', '3', '4', '5', '6'], focus: 5 });
  });

  it('drops digits past the sixth box, keeps earlier boxes, and clears on no digits', () => {
    const start = ['9', '9', '', '', '', ''];
    expect(fillDigits(start, 4, '1234')).toEqual({ digits: ['9', '9', '', '', '1', '2'], focus: 5 });
    expect(fillDigits(start, 2, '7')).toEqual({ digits: ['9', '9', '7', '', '', ''], focus: 3 });
    expect(fillDigits(start, 1, 'x-')).toEqual({ digits: ['9', '', '', '', '', ''], focus: 1 });
  });

  it('tells an unverified account apart from other refusals, in any case', () => {
    expect(isNotVerified('Email NOT Verified')).toBe(true);
    expect(isNotVerified('Wrong password')).toBe(false);
    expect(isNotVerified(null)).toBe(false);
  });

  it('sends the typed e-mail to the reset page only when there is one', () => {
    expect(new URL(resetPasswordUrl(' a@b.co ')).searchParams.get('email')).toBe('a@b.co');
    expect(resetPasswordUrl('')).not.toContain('email=');
    expect(new URL(resetPasswordUrl('')).pathname).toBe('/reset-password');
  });
});

describe('account initials', () => {
  it.each([
    ['jane.doe@example.com', 'JD'],
    ['sam@example.com', 'S'],
    ['mary-ann_lee+work@x.io', 'MA'],
    ['élodie.durand@x.fr', 'ÉD'],
    ['...@x.io', ''],
    ['', ''],
    [null, ''],
  ])('%s gives %j', (email, want) => {
    expect(accountInitials(email)).toBe(want);
  });
});
