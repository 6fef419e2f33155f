'use strict';
// Where an address leads, one rule for the whole server: this computer
// ("localhost", 127.0.0.0/8, ::1), no one host (the unspecified address:
// 0.0.0.0/8, ::), the user's own network (private and link-local ranges, and
// names ending ".local"), other ranges no public host holds (documentation,
// multicast, carrier NAT, the future-use block), or a public host. An IPv4
// address written as IPv6 (::ffff:127.0.0.1, which URLs write ::ffff:7f00:1) is
// the same address and judged as IPv4. The model client starts and reaches
// only this computer's servers, the MCP server the same, the page reader only
// public hosts, and the model view tells the user's network apart; the
// interface offers to start a server by the same loopback rule, and
// tests/cases/addresses.json holds both sides to the same answers.

const net = require('node:net');

// [place, family, network, prefix bits]
const RANGES = [
  ['loopback', 'ipv4', '127.0.0.0', 8],
  ['loopback', 'ipv6', '::1', 128],
  ['unspecified', 'ipv4', '0.0.0.0', 8],
  ['unspecified', 'ipv6', '::', 128],
  ['private', 'ipv4', '10.0.0.0', 8],
  ['private', 'ipv4', '172.16.0.0', 12],
  ['private', 'ipv4', '192.168.0.0', 16],
  ['private', 'ipv4', '169.254.0.0', 16],
  ['private', 'ipv6', 'fc00::', 7],
  ['private', 'ipv6', 'fe80::', 10],
  ['reserved', 'ipv4', '100.64.0.0', 10],
  ['reserved', 'ipv4', '192.0.0.0', 24],
  ['reserved', 'ipv4', '192.0.2.0', 24],
  ['reserved', 'ipv4', '198.18.0.0', 15],
  ['reserved', 'ipv4', '198.51.100.0', 24],
  ['reserved', 'ipv4', '203.0.113.0', 24],
  ['reserved', 'ipv4', '224.0.0.0', 4],
  ['reserved', 'ipv4', '240.0.0.0', 4],
  ['reserved', 'ipv6', 'ff00::', 8],
  ['reserved', 'ipv6', '64:ff9b::', 96],
  ['reserved', 'ipv6', '100::', 64],
  ['reserved', 'ipv6', '2001:db8::', 32],
];

const PLACES = new Map();
for (const [place, family, network, bits] of RANGES) {
  if (!PLACES.has(place)) PLACES.set(place, new net.BlockList());
  PLACES.get(place).addSubnet(network, bits, family);
}

// The IPv4 address an IPv4-mapped IPv6 address stands for, in any of its
// spellings, or null. A URL writes every spelling one way (::ffff:7f00:1); one
// with a zone ("fe80::1%eth0", from a lookup) is no URL host and maps nothing.
function mappedIPv4(ipv6) {
  let canonical;
  try {
    canonical = new URL(`http://[${ipv6}]/`).hostname;
  } catch {
    return null;
  }
  const m = /^\[::ffff:([0-9a-f]{1,4}):([0-9a-f]{1,4})\]$/.exec(canonical);
  if (!m) return null;
  const [high, low] = [parseInt(m[1], 16), parseInt(m[2], 16)];
  return [high >> 8, high & 0xff, low >> 8, low & 0xff].join('.');
}

function placeOfIP(address, family) {
  for (const [place, list] of PLACES) if (list.check(address, family)) return place;
  return 'public';
}

/**
 * Where `host` leads: "loopback", "unspecified", "private", "reserved",
 * "public", or "name" for a host name that only a lookup can place. `host` is
 * a host as a URL gives it (IPv6 in brackets or not) or an address as a lookup
 * gives it.
 */
function placeOf(host) {
  if (typeof host !== 'string') return 'name';
  const bare = host.replace(/^\[(.*)\]$/, '$1');
  if (net.isIPv4(bare)) return placeOfIP(bare, 'ipv4');
  if (net.isIPv6(bare)) {
    const v4 = mappedIPv4(bare);
    return v4 ? placeOfIP(v4, 'ipv4') : placeOfIP(bare, 'ipv6');
  }
  const name = bare.toLowerCase();
  if (name === 'localhost') return 'loopback';
  if (/^[^.].*\.local$/.test(name)) return 'private';
  return 'name';
}

/** Whether `host` is this computer. */
const isLoopbackHost = (host) => placeOf(host) === 'loopback';

/** Whether `host` is on the user's own network (and not this computer). */
const isOwnNetworkHost = (host) => placeOf(host) === 'private';

/** Whether `address` is a public host's: a name, or a range no public host holds, is not. */
const isPublicAddress = (address) => placeOf(address) === 'public';

module.exports = { placeOf, isLoopbackHost, isOwnNetworkHost, isPublicAddress };
