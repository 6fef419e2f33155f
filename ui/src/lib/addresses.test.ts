import { describe, expect, it } from 'vitest';
import table from '../../../tests/cases/addresses.json';
import { isLoopbackAddress } from './addresses';

// The table the brain server stand-in's tests run too: this side must call "this computer"
// exactly the addresses that side places on loopback, and no other.
describe('the loopback rule, as the brain server keeps it', () => {
  it.each(table.addresses.map(([address, place]) => [address, place === 'loopback'] as const))(
    'a model server at %j is on this computer: %s',
    (address, here) => expect(isLoopbackAddress(address!)).toBe(here),
  );

  it.each(table.hosts.map(([host, place]) => [host, place === 'loopback'] as const))('the host %j is this computer: %s', (host, here) => {
    // A bare IPv6 address is written in brackets in an address.
    const written = host!.includes(':') && !host!.startsWith('[') ? `[${host}]` : host!;
    expect(isLoopbackAddress(`http://${written}:11434`)).toBe(here);
  });
});
