// Whether a model server's address is on this computer, by the rule the brain server starts one
// by: the address read as its model client reads it (no scheme is http; only http and https; no
// user name or password), and its host "localhost", 127.0.0.0/8, ::1, or 127.0.0.0/8 written as
// IPv6. The unspecified address (0.0.0.0, ::) is no one host, so nothing is started there.
// tests/cases/addresses.json holds this and the brain server stand-in to the same answers.

/** The host of `address` as the URL standard writes it (IPv6 in brackets, lower case), or null. */
function hostOf(address: string): string | null {
  let text = address.trim();
  if (text === '') return null;
  if (!/^[a-z][a-z0-9+.-]*:\/\//i.test(text)) text = `http://${text}`;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if ((url.protocol !== 'http:' && url.protocol !== 'https:') || url.username || url.password || url.hostname === '') return null;
  return url.hostname;
}

// On the URL standard's spelling, where every IPv4 address is four decimals and every IPv6 one is
// compressed, so that 127.1, 0:0:0:0:0:0:0:1 and ::ffff:127.0.0.1 arrive as 127.0.0.1, [::1] and
// [::ffff:7f00:1].
const LOOPBACK_HOST = /^(?:localhost|127\.\d{1,3}\.\d{1,3}\.\d{1,3}|\[::1\]|\[::ffff:7f[0-9a-f]{2}:[0-9a-f]{1,4}\])$/;

/** Whether the model server at `address` is on this computer. */
export function isLoopbackAddress(address: string): boolean {
  const host = hostOf(address);
  return host !== null && LOOPBACK_HOST.test(host);
}
