// The installed tree and the Debian package stand on their own: their brain server runs with
// the checkout out of sight.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';
import { Norva, norvaBin, repoRoot } from './driver.mjs';

const buildDir = path.dirname(norvaBin);
const has = (program, ...args) => spawnSync(program, args, { stdio: 'ignore' }).status === 0;
const skip = !existsSync(path.join(buildDir, 'CMakeCache.txt')) ? `${buildDir} is not a CMake build folder`
  : !existsSync(path.join(repoRoot, 'tovak', 'server.js')) ? 'no tovak/server.js in this checkout'
  : false;
// A private mount namespace lays an empty folder over the checkout for the installed program.
const canHide = has('unshare', '-rm', 'true');

function tempDir(t, name) {
  const dir = mkdtempSync(path.join(tmpdir(), `norva-${name}-`));
  t.after(() => rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function run(program, args) {
  const r = spawnSync(program, args, { encoding: 'utf8', timeout: 300000 });
  assert.equal(r.status, 0, `${program} ${args.join(' ')}: ${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

const cmdline = (pid) => readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0').filter(Boolean);

// Starts the installed executable as a headless driver with the checkout hidden (when this
// machine allows it) and answers the brain server's argument vector once it is up.
async function runInstalled(t, bin) {
  const command = canHide
    ? ['unshare', '-rm', 'sh', '-c',
      'mount -t tmpfs none "$1" && [ ! -e "$1/tovak/server.js" ] && exec "$2" --ipc-stdio --headless',
      'sh', repoRoot, bin]
    : [bin, '--ipc-stdio', '--headless'];
  const norva = new Norva({ t, command });
  assert.deepEqual(await norva.invoke('tovak_up'), { up: true }, norva.stderr);
  const log = path.join(norva.home, '.norva', 'tovak.log');
  let pid;
  for (let i = 0; i < 400 && !pid; i++) {
    pid = Number(/tovak: starting \(pid (\d+)/.exec(existsSync(log) ? readFileSync(log, 'utf8') : '')?.[1]);
    if (!pid) await sleep(25);
  }
  assert.ok(pid, 'the server wrote its starting line');
  const argv = cmdline(pid);
  assert.equal((await norva.close()).code, 0);
  return argv;
}

// What an installed tree holds, by path under its prefix.
function assertTree(root) {
  const norvaNode = path.join(root, 'bin', 'norva-node');
  assert.ok(lstatSync(norvaNode).isSymbolicLink());
  assert.ok(existsSync(readlinkSync(norvaNode)), 'norva-node names a runtime that exists');
  for (const file of ['bin/norva', 'share/norva/tovak/server.js', 'share/norva/tovak/lib/ops.js',
    'share/icons/hicolor/scalable/apps/norva.svg']) {
    assert.ok(existsSync(path.join(root, file)), file);
  }
  // Every handler file of the stand-in, not a fixed list; its tests stay behind.
  assert.deepEqual(readdirSync(path.join(root, 'share/norva/tovak/lib/handlers')).sort(),
    readdirSync(path.join(repoRoot, 'tovak/lib/handlers')).sort());
  assert.equal(existsSync(path.join(root, 'share/norva/tovak/test')), false);
  // Installed stripped: the build's symbols are for the debugger, not for an install.
  if (has('readelf', '--version')) {
    const sections = run('readelf', ['-S', '-W', path.join(root, 'bin', 'norva')]);
    assert.doesNotMatch(sections, /\.symtab|\.debug_info/, 'bin/norva is stripped');
  }
  const entry = readFileSync(path.join(root, 'share/applications/norva.desktop'), 'utf8');
  assert.match(entry, /^MimeType=x-scheme-handler\/norva;x-scheme-handler\/norvaai;$/m);
  assert.match(entry, /^Icon=norva$/m);
  return entry;
}

test('an install into a prefix runs its own brain server with the checkout out of sight', { skip, timeout: 600000 }, async (t) => {
  const prefix = tempDir(t, 'prefix');
  run('cmake', ['--install', buildDir, '--prefix', prefix]);
  const entry = assertTree(prefix);
  assert.match(entry, new RegExp(`^Exec=${prefix}/bin/norva %u$`, 'm'));

  const argv = await runInstalled(t, path.join(prefix, 'bin', 'norva'));
  assert.deepEqual(argv, [path.join(prefix, 'bin', 'norva-node'), path.join(prefix, 'share', 'norva', 'tovak', 'server.js')]);
});

// Opened on first use, not at start: the executable does not name them, the package does.
const lateLibraries = ['libcurl.so.4', 'libsodium.so.23', 'libarchive.so.13', 'libbrotlienc.so.1'];
const lateLibraryPackages = ['libcurl4', 'libsodium23', 'libarchive13'];

test('the program starts without the libraries only some features open', { skip: !has('readelf', '--version') && 'no readelf' }, () => {
  const needed = [...run('readelf', ['-d', norvaBin]).matchAll(/\(NEEDED\).*\[(.+)\]/g)].map((m) => m[1]);
  assert.ok(needed.includes('libc.so.6'), needed.join(', '));
  for (const name of lateLibraries) assert.ok(!needed.includes(name), `${name} in ${needed.join(', ')}`);
});

test('the Debian package holds the same tree and names its dependencies', { skip: skip || (!has('dpkg-deb', '--version') && 'no dpkg-deb'), timeout: 600000 }, async (t) => {
  const out = tempDir(t, 'package');
  run('cpack', ['--config', path.join(buildDir, 'CPackConfig.cmake'), '-B', out]);
  const deb = readdirSync(out).find((f) => f.endsWith('.deb'));
  assert.ok(deb, readdirSync(out).join(', '));
  const depends = run('dpkg-deb', ['-f', path.join(out, deb), 'Depends']);
  for (const name of ['nodejs', 'xdg-utils', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', ...lateLibraryPackages]) assert.match(depends, new RegExp(`(^|, )${name}\\b`), name);

  const root = path.join(out, 'root');
  run('dpkg-deb', ['-x', path.join(out, deb), root]);
  // Installed-Size is the package's own files (KiB, rounded up), not the runtime its link names.
  const installed = Number(run('dpkg-deb', ['-f', path.join(out, deb), 'Installed-Size']));
  const own = Number(run('du', ['--summarize', '--bytes', root]).split('\t')[0]);
  assert.ok(installed >= own / 1024 - 64 && installed <= own / 1024 + 64, `Installed-Size ${installed} KiB for ${own} bytes`);
  const entry = assertTree(path.join(root, 'usr'));
  assert.match(entry, /^Exec=\/usr\/bin\/norva %u$/m);
  // Unpacked away from /usr, the program still finds its server beside itself.
  const argv = await runInstalled(t, path.join(root, 'usr', 'bin', 'norva'));
  assert.deepEqual(argv, [path.join(root, 'usr', 'bin', 'norva-node'), path.join(root, 'usr', 'share', 'norva', 'tovak', 'server.js')]);
});
