import { fileBase } from '../shell/bridge';
import { platform, type Platform } from './platform';

// The address through which the webview loads a local file. The shell serves
// them under its own scheme; a shell (or a test bridge) that serves them
// elsewhere says so with `fileBase`.

const AS_IS = /^(https?|data|blob):/i;

export function fileAddress(path: string, p: Platform = platform(), base: string | null = fileBase()): string {
  if (!path) return '';
  if (AS_IS.test(path)) return path;
  const parts = path.replace(/\\/g, '/').split('/');
  const encoded = parts.map((c, i) => (i === 0 && /^[A-Za-z]:$/.test(c) ? c : encodeURIComponent(c))).join('/');
  if (base) return `${base.replace(/\/+$/, '')}/${encoded.replace(/^\//, '')}`;
  if (p === 'windows') return `http://norvafile.localhost/${encoded.replace(/^\//, '')}`;
  return `norvafile://localhost${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}
